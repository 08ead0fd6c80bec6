// Feeds arbitrary bytes to the bundle's property-list reader (the prescan, then libplist). Beyond
// not crashing: whatever the prescan lets through, libplist's tree is no deeper and no larger
// than the prescan measured; the reader returns a value exactly when libplist builds a tree;
// and libplist's own XML and binary forms of that tree measure to its exact shape.
#include <plist/plist.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/PlistPrescan.h"
#include "platform/PlistReader.h"
#include "platform/PlistValue.h"
#include "tests/fuzz/FuzzCheck.h"

using zentrova::fuzz::Check;
using zentrova::platform::PlistReader;
using zentrova::platform::PlistShape;
using zentrova::platform::PlistValue;
using zentrova::platform::PlistVerdict;
using zentrova::platform::PrescanPlist;

namespace {

struct TreeShape {
  std::size_t depth = 0;
  std::uint64_t values = 0;
  bool nonAsciiKey = false;
};

// Measured without recursion, since a prescan fault would make the tree arbitrarily deep. In
// XML a UID is written as a dictionary holding one key ("CF$UID") and an integer.
TreeShape Measure(plist_t root, bool uidAsDictionary = false) {
  TreeShape shape;
  std::vector<std::pair<plist_t, std::size_t>> pending = {{root, 0}};
  while (!pending.empty()) {
    auto [node, level] = pending.back();
    pending.pop_back();
    ++shape.values;
    const plist_type type = plist_get_node_type(node);
    if (type == PLIST_UID && uidAsDictionary) {
      shape.depth = std::max(shape.depth, level + 1);
      shape.values += 2;
    } else if (type == PLIST_ARRAY) {
      shape.depth = std::max(shape.depth, level + 1);
      for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i) {
        pending.emplace_back(plist_array_get_item(node, i), level + 1);
      }
    } else if (type == PLIST_DICT) {
      shape.depth = std::max(shape.depth, level + 1);
      plist_dict_iter iter = nullptr;
      plist_dict_new_iter(node, &iter);
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iter, &key, &value);
        if (key == nullptr) break;
        for (const char* c = key; *c != '\0'; ++c) {
          if (static_cast<unsigned char>(*c) >= 0x80) shape.nonAsciiKey = true;
        }
        std::free(key);
        ++shape.values;  // the key node
        pending.emplace_back(value, level + 1);
      }
      std::free(iter);
    }
  }
  return shape;
}

TreeShape Measure(const PlistValue& root) {
  TreeShape shape;
  std::vector<std::pair<const PlistValue*, std::size_t>> pending = {{&root, 0}};
  while (!pending.empty()) {
    auto [value, level] = pending.back();
    pending.pop_back();
    ++shape.values;
    const bool container =
        value->type() == PlistValue::Type::Array || value->type() == PlistValue::Type::Dictionary;
    if (!container) continue;
    shape.depth = std::max(shape.depth, level + 1);
    shape.values += value->Keys().size();
    for (const PlistValue& item : value->Items()) pending.emplace_back(&item, level + 1);
  }
  return shape;
}

std::string Encoded(plist_t root, bool binary) {
  char* data = nullptr;
  std::uint32_t length = 0;
  if (binary) {
    plist_to_bin(root, &data, &length);
  } else {
    plist_to_xml(root, &data, &length);
  }
  std::string bytes = data != nullptr ? std::string(data, length) : std::string();
  std::free(data);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The program's depth limit; smaller expansion limits keep each run quick (a binary list that
  // expands to the full 2^18 values makes libplist build as many nodes).
  zentrova::platform::PlistLimits limits;
  limits.maxValues = 1 << 12;
  limits.maxPayloadBytes = 1 << 16;
  const PlistShape shape = PrescanPlist(bytes, limits);
  const std::optional<PlistValue> value = PlistReader::Parse(bytes, nullptr, limits);
  if (size > PlistReader::kMaxFileBytes) {
    Check(!value);
    return 0;
  }
  if (shape.verdict != PlistVerdict::Fits) {
    Check(!value);
    return 0;
  }
  Check(shape.depth <= limits.maxDepth);
  Check(shape.values <= limits.maxValues);

  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
  Check(value.has_value() == (root != nullptr));
  if (root == nullptr) return 0;

  const TreeShape tree = Measure(root);
  Check(tree.depth <= shape.depth);
  Check(tree.values <= shape.values);
  const TreeShape converted = Measure(*value);
  // Of duplicate keys in a binary list one entry stays; otherwise the conversion is whole.
  Check(converted.depth <= tree.depth);
  Check(converted.values <= tree.values);

  const TreeShape asXml = Measure(root, true);
  const PlistShape xml = PrescanPlist(Encoded(root, false), limits);
  Check(xml.verdict == PlistVerdict::Fits ||
        (xml.verdict == PlistVerdict::TooDeep && asXml.depth > limits.maxDepth) ||
        (xml.verdict == PlistVerdict::TooManyValues && asXml.values > limits.maxValues));
  if (xml.verdict == PlistVerdict::Fits) {
    Check(xml.depth == asXml.depth);
    Check(xml.values == asXml.values);
  }
  // Written as binary, non-ASCII strings become UTF-16 and may exceed the payload limit; and
  // libplist's writer turns invalid UTF-8 into U+0000 units, which as a key are refused.
  const PlistShape binary = PrescanPlist(Encoded(root, true), limits);
  Check(binary.verdict == PlistVerdict::Fits || binary.verdict == PlistVerdict::TooMuchPayload ||
        (binary.verdict == PlistVerdict::Malformed && tree.nonAsciiKey));
  if (binary.verdict == PlistVerdict::Fits) {
    Check(binary.depth == tree.depth);
    Check(binary.values == tree.values);
  }
  plist_free(root);
  return 0;
}
