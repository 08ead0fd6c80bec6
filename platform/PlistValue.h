#pragma once
// One value of a property list held as plain C++, so that callers of the bundle need no libplist.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::platform {

class PlistValue {
 public:
  enum class Type { Boolean, Integer, Real, Date, String, Data, Uid, Array, Dictionary };
  using Entry = std::pair<std::string, PlistValue>;

  static PlistValue Boolean(bool value);
  // Integers are held as 64-bit signed values, as libplist hands them out.
  static PlistValue Integer(std::int64_t value);
  static PlistValue Real(double value);
  static PlistValue Date(double secondsSince2001);
  static PlistValue String(std::string text);
  static PlistValue Data(std::string bytes);
  static PlistValue Uid(std::uint64_t value);
  static PlistValue Array(std::vector<PlistValue> items);
  // Entries in any order; of two entries with one key the later one stays.
  static PlistValue Dictionary(std::vector<Entry> entries);

  Type type() const { return type_; }

  // The value when it has that type (a date counts as a real); nothing otherwise.
  std::optional<bool> AsBoolean() const;
  std::optional<std::int64_t> AsInteger() const;
  std::optional<double> AsReal() const;
  const std::string* AsString() const;
  const std::string* AsData() const;

  // A dictionary's value for `key`; nullptr when absent or when this is no dictionary.
  const PlistValue* Find(const std::string& key) const;
  // A dictionary's string value for `key`; nothing when absent or not a string.
  std::optional<std::string> StringAt(const std::string& key) const;
  // A dictionary's keys in ascending order; empty for other types.
  const std::vector<std::string>& Keys() const { return keys_; }
  // An array's elements, or a dictionary's values in the order of Keys().
  const std::vector<PlistValue>& Items() const { return items_; }

  bool operator==(const PlistValue& other) const;

 private:
  explicit PlistValue(Type type) : type_(type) {}

  Type type_;
  std::int64_t integer_ = 0;  // Boolean, Integer and Uid
  double real_ = 0;           // Real and Date
  std::string text_;          // String and Data
  std::vector<std::string> keys_;
  std::vector<PlistValue> items_;
};

}  // namespace zentrova::platform
