/*
 * Builds and queries a property list value held as a type tag plus a few shared storage fields.
 * The factories set the tag and fill the fields that type uses, and the accessors test the tag
 * first, so a wrong type gives an empty result instead of a converted one. Dictionaries keep two
 * parallel vectors, sorted by key without duplicates, which lookup and comparison both rely on.
 */
#include "platform/PlistValue.h"

#include <algorithm>
#include <numeric>

namespace zentrova::platform {

PlistValue PlistValue::Boolean(bool value) {
  PlistValue v(Type::Boolean);
  v.integer_ = value ? 1 : 0;
  return v;
}

PlistValue PlistValue::Integer(std::int64_t value) {
  PlistValue v(Type::Integer);
  v.integer_ = value;
  return v;
}

PlistValue PlistValue::Real(double value) {
  PlistValue v(Type::Real);
  v.real_ = value;
  return v;
}

PlistValue PlistValue::Date(double secondsSince2001) {
  PlistValue v(Type::Date);
  v.real_ = secondsSince2001;
  return v;
}

PlistValue PlistValue::String(std::string text) {
  PlistValue v(Type::String);
  v.text_ = std::move(text);
  return v;
}

PlistValue PlistValue::Data(std::string bytes) {
  PlistValue v(Type::Data);
  v.text_ = std::move(bytes);
  return v;
}

PlistValue PlistValue::Uid(std::uint64_t value) {
  PlistValue v(Type::Uid);
  // Shares the field with Integer, but the tag keeps them apart: AsInteger returns nothing for a
  // Uid.
  v.integer_ = static_cast<std::int64_t>(value);
  return v;
}

PlistValue PlistValue::Array(std::vector<PlistValue> items) {
  PlistValue v(Type::Array);
  v.items_ = std::move(items);
  return v;
}

PlistValue PlistValue::Dictionary(std::vector<Entry> entries) {
  // Sorted by key, the later of equal keys first, so that the first of each run is kept.
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Sorts indices, not entries, so the original positions can break ties. For b=1, a=2, b=3 the
  // order is 1, 2, 0, and the result is a=2, b=3.
  std::sort(order.begin(), order.end(), [&entries](std::size_t a, std::size_t b) {
    const int byKey = entries[a].first.compare(entries[b].first);
    return byKey != 0 ? byKey < 0 : a > b;
  });
  PlistValue v(Type::Dictionary);
  for (std::size_t index : order) {
    if (!v.keys_.empty() && v.keys_.back() == entries[index].first) continue;
    // Key and value are appended together, so keys_[i] always names items_[i].
    v.keys_.push_back(std::move(entries[index].first));
    v.items_.push_back(std::move(entries[index].second));
  }
  return v;
}

std::optional<bool> PlistValue::AsBoolean() const {
  if (type_ != Type::Boolean) return std::nullopt;
  return integer_ != 0;
}

std::optional<std::int64_t> PlistValue::AsInteger() const {
  if (type_ != Type::Integer) return std::nullopt;
  return integer_;
}

std::optional<double> PlistValue::AsReal() const {
  // Dates pass as well, giving their seconds; integers are not widened to a real.
  if (type_ != Type::Real && type_ != Type::Date) return std::nullopt;
  return real_;
}

const std::string* PlistValue::AsString() const { return type_ == Type::String ? &text_ : nullptr; }

const std::string* PlistValue::AsData() const { return type_ == Type::Data ? &text_ : nullptr; }

// Binary search, valid only because Dictionary sorted the keys with the same byte order. The
// pointer refers into this value and must not outlive it.
const PlistValue* PlistValue::Find(const std::string& key) const {
  if (type_ != Type::Dictionary) return nullptr;
  auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
  if (it == keys_.end() || *it != key) return nullptr;
  return &items_[static_cast<std::size_t>(it - keys_.begin())];
}

// Returns a copy; a missing key and a value that is not a string look the same to the caller.
std::optional<std::string> PlistValue::StringAt(const std::string& key) const {
  const PlistValue* value = Find(key);
  if (value == nullptr || value->AsString() == nullptr) return std::nullopt;
  return *value->AsString();
}

// Types must match, so Integer 1 differs from Boolean true. Sorted keys make dictionaries equal
// whatever order their entries came in. A NaN real is unequal even to itself.
bool PlistValue::operator==(const PlistValue& other) const {
  return type_ == other.type_ && integer_ == other.integer_ && real_ == other.real_ &&
         text_ == other.text_ && keys_ == other.keys_ && items_ == other.items_;
}

}  // namespace zentrova::platform
