#include "platform/PlistReader.h"

#include <plist/plist.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/RegularFile.h"

namespace zentrova::platform {

namespace {

// Owns a parsed libplist tree.
class PlistTree {
 public:
  explicit PlistTree(plist_t root) : root_(root) {}
  ~PlistTree() {
    if (root_ != nullptr) plist_free(root_);
  }
  // Copying is disabled because two owners of one root would each call plist_free on it.
  PlistTree(const PlistTree&) = delete;
  PlistTree& operator=(const PlistTree&) = delete;
  plist_t get() const { return root_; }

 private:
  plist_t root_;
};

// Frees what libplist allocated for the caller.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Malloced = std::unique_ptr<T, FreeDeleter>;

// Takes ownership before the null check and copies the text, so the libplist buffer is freed on
// return. Null becomes an empty optional, which Convert uses as the end mark of a dictionary.
std::optional<std::string> TakeString(char* text) {
  Malloced<char> owner(text);
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

// Recursion stays within the limits the prescan enforced; `depthLeft` guards it on its own.
std::optional<PlistValue> Convert(plist_t node, std::size_t depthLeft) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return PlistValue::Boolean(value != 0);
    }
    case PLIST_UINT: {
      std::uint64_t value = 0;
      plist_get_uint_val(node, &value);
      return PlistValue::Integer(static_cast<std::int64_t>(value));
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return PlistValue::Real(value);
    }
    case PLIST_DATE: {
      std::int32_t seconds = 0;
      std::int32_t microseconds = 0;
      plist_get_date_val(node, &seconds, &microseconds);
      return PlistValue::Date(seconds + microseconds / 1e6);
    }
    case PLIST_STRING: {
      // Not plist_get_string_val: it asserts that the text holds no NUL byte, and an XML
      // string may hold one. libplist keeps no byte after it, so the text ends there.
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      if (text == nullptr) return std::nullopt;
      return PlistValue::String(std::string(text, ::strnlen(text, length)));
    }
    case PLIST_DATA: {
      char* bytes = nullptr;
      std::uint64_t length = 0;
      plist_get_data_val(node, &bytes, &length);
      Malloced<char> owner(bytes);
      if (bytes == nullptr && length != 0) return std::nullopt;
      return PlistValue::Data(bytes == nullptr ? std::string() : std::string(bytes, length));
    }
    case PLIST_UID: {
      std::uint64_t value = 0;
      plist_get_uid_val(node, &value);
      return PlistValue::Uid(value);
    }
    case PLIST_ARRAY: {
      if (depthLeft == 0) return std::nullopt;
      std::vector<PlistValue> items;
      const std::uint32_t size = plist_array_get_size(node);
      items.reserve(size);
      for (std::uint32_t i = 0; i < size; ++i) {
        std::optional<PlistValue> item = Convert(plist_array_get_item(node, i), depthLeft - 1);
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
      }
      return PlistValue::Array(std::move(items));
    }
    case PLIST_DICT: {
      if (depthLeft == 0) return std::nullopt;
      std::vector<PlistValue::Entry> entries;
      plist_dict_iter rawIter = nullptr;
      plist_dict_new_iter(node, &rawIter);
      Malloced<void> iter(rawIter);
      if (iter == nullptr) return std::nullopt;
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iter.get(), &key, &value);
        std::optional<std::string> name = TakeString(key);
        if (!name) break;
        std::optional<PlistValue> item = Convert(value, depthLeft - 1);
        if (!item) return std::nullopt;
        entries.emplace_back(std::move(*name), std::move(*item));
      }
      return PlistValue::Dictionary(std::move(entries));
    }
    default: return std::nullopt;
  }
}

// Lets each failing path store its reason and return in one statement. `whyNot` may be null, and
// it is left untouched when parsing succeeds.
std::optional<PlistValue> Fail(std::string* whyNot, std::string reason) {
  if (whyNot != nullptr) *whyNot = std::move(reason);
  return std::nullopt;
}

}  // namespace

std::optional<PlistValue> PlistReader::ReadFile(const std::string& path, std::string* whyNot,
                                                const PlistLimits& limits) {
  const RegularFileRead read = ReadRegularFile(path, kMaxFileBytes);
  if (read.status == RegularFileRead::Status::Missing) {
    return Fail(whyNot, std::strerror(ENOENT));
  }
  if (read.status == RegularFileRead::Status::Refused) return Fail(whyNot, read.reason);
  return Parse(
      std::string_view(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size()), whyNot,
      limits);
}

std::optional<PlistValue> PlistReader::Parse(std::string_view data, std::string* whyNot,
                                             const PlistLimits& limits) {
  if (data.size() > kMaxFileBytes) {
    return Fail(whyNot, "larger than the " + std::to_string(kMaxFileBytes) + " bytes allowed");
  }
  const PlistShape shape = PrescanPlist(data, limits);
  switch (shape.verdict) {
    case PlistVerdict::Fits: break;
    case PlistVerdict::TooDeep:
      return Fail(whyNot, "nested deeper than " + std::to_string(limits.maxDepth) + " levels");
    case PlistVerdict::TooManyValues:
      return Fail(whyNot, "more than " + std::to_string(limits.maxValues) + " values");
    case PlistVerdict::TooMuchPayload:
      return Fail(whyNot, "more than " + std::to_string(limits.maxPayloadBytes) +
                              " bytes of strings and data");
    case PlistVerdict::Malformed: return Fail(whyNot, "not a property list");
  }
  plist_t root = nullptr;
  plist_from_memory(data.data(), static_cast<std::uint32_t>(data.size()), &root);
  PlistTree tree(root);
  if (root == nullptr) return Fail(whyNot, "not a property list");
  std::optional<PlistValue> value = Convert(root, limits.maxDepth);
  if (!value) return Fail(whyNot, "not a property list");
  return value;
}

}  // namespace zentrova::platform
