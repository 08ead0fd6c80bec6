#include "platform/PlistPrescan.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/platform/PlistTestSupport.h"

namespace zentrova::platform {
namespace {

using bundletest::BinaryArray;
using bundletest::BinaryList;
using bundletest::BinaryNest;
using bundletest::XmlNest;

// The depth of the tree libplist builds, measured without recursion; -1 when it builds none.
// Only called on data the prescan let through, so that libplist's recursive free is safe.
int LibplistDepth(const std::string& data) {
  plist_t root = nullptr;
  plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
  if (root == nullptr) return -1;
  int depth = 0;
  std::vector<std::pair<plist_t, int>> pending = {{root, 0}};
  while (!pending.empty()) {
    auto [node, level] = pending.back();
    pending.pop_back();
    const plist_type type = plist_get_node_type(node);
    if (type != PLIST_ARRAY && type != PLIST_DICT) continue;
    depth = std::max(depth, level + 1);
    if (type == PLIST_ARRAY) {
      for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
        pending.emplace_back(plist_array_get_item(node, i), level + 1);
      }
    } else {
      plist_dict_iter iter = nullptr;
      plist_dict_new_iter(node, &iter);
      for (;;) {
        plist_t value = nullptr;
        plist_dict_next_item(node, iter, nullptr, &value);
        if (value == nullptr) break;
        pending.emplace_back(value, level + 1);
      }
      std::free(iter);
    }
  }
  plist_free(root);
  return depth;
}

std::string BinaryDictNest(std::size_t levels) {
  // Object 0 is the key "k"; object i (1..levels) is {"k": object i+1}; the last is true.
  std::vector<std::string> objects = {"\x51k"};
  for (std::size_t i = 1; i <= levels; ++i) {
    objects.push_back(std::string("\xD1") + '\0' + static_cast<char>(i + 1));
  }
  objects.push_back("\x09");
  return BinaryList(objects, 1, 1);
}

std::string XmlDictNest(std::size_t levels) {
  std::string text = "<plist><dict>";
  for (std::size_t i = 1; i < levels; ++i) text += "<key>k</key><dict>";
  text += "<key>last</key><true/>";
  for (std::size_t i = 0; i < levels; ++i) text += "</dict>";
  return text + "</plist>";
}

TEST(PlistPrescan, SixtyFourLevelsFitSixtyFiveDoNot) {
  struct Format {
    const char* name;
    std::string (*make)(std::size_t);
  };
  const Format formats[] = {
      {"xml arrays", [](std::size_t n) { return XmlNest(n); }},
      {"xml dictionaries", XmlDictNest},
      {"binary arrays", BinaryNest},
      {"binary dictionaries", BinaryDictNest},
  };
  for (const Format& format : formats) {
    SCOPED_TRACE(format.name);
    const std::string fits = format.make(64);
    const PlistShape shape = PrescanPlist(fits);
    EXPECT_EQ(shape.verdict, PlistVerdict::Fits);
    EXPECT_EQ(shape.depth, 64u);
    EXPECT_EQ(LibplistDepth(fits), 64);
    EXPECT_EQ(PrescanPlist(format.make(65)).verdict, PlistVerdict::TooDeep);
  }
}

TEST(PlistPrescan, EmptyContainersCountAsALevel) {
  // libplist does not enter <array/>, but the tree holds it one level down.
  std::string fits = "<plist>";
  for (int i = 0; i < 63; ++i) fits += "<array>";
  std::string deeper = fits + "<array/>";
  fits += "<true/>";
  for (int i = 0; i < 63; ++i) {
    fits += "</array>";
    deeper += "</array>";
  }
  EXPECT_EQ(PrescanPlist(fits + "</plist>").depth, 63u);
  const PlistShape shape = PrescanPlist(deeper + "</plist>");
  EXPECT_EQ(shape.verdict, PlistVerdict::Fits);
  EXPECT_EQ(shape.depth, 64u);
  EXPECT_EQ(LibplistDepth(deeper + "</plist>"), 64);
}

TEST(PlistPrescan, VeryDeepInputIsRefusedQuicklyAndWithoutRecursion) {
  const auto start = std::chrono::steady_clock::now();
  // 300,000 levels: the depth that made libplist's recursive free overflow the stack.
  EXPECT_EQ(PrescanPlist(XmlNest(300000)).verdict, PlistVerdict::TooDeep);
  EXPECT_EQ(PrescanPlist(XmlNest(300000, "", false)).verdict, PlistVerdict::TooDeep);
  // 100,000 binary levels fit in 800 KB; libplist's binary parser recurses on each.
  EXPECT_EQ(PrescanPlist(BinaryNest(100000)).verdict, PlistVerdict::TooDeep);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Text that a scanner unlike libplist could read as closing tags, so that it would count too
// few levels: each goes after every opening tag of a nest.
TEST(PlistPrescan, CountsLevelsAsLibplistReadsThem) {
  const std::pair<const char*, std::string> fillers[] = {
      {"comment", "<!-- </array></array> -->"},
      {"comment ending in dashes", "<!-- </array> --->"},
      {"processing instruction with a quoted end", "<?pi a=\"?></array>\" ?>"},
      {"doctype with an internal subset", "<!DOCTYPE x [ <!ENTITY a \"</array>\"> ]>"},
      {"doctype with a quoted bracket", "<!DOCTYPE x \"[\" >"},
      {"cdata in a string", "<string><![CDATA[</array></array>]]></string>"},
      {"comment in a string", "<string>a<!-- </array> -->b</string>"},
      {"empty values", "<string/><true /><key/><false/>"},
      {"values with spaces", "<integer> 1 </integer><real>2</real ><data>AA==</data>"},
      {"tag with a quoted '>'", "<string a=\"></array>\">x</string>"},
  };
  for (const auto& [name, filler] : fillers) {
    SCOPED_TRACE(name);
    const std::string fits = XmlNest(64, filler);
    const PlistShape shape = PrescanPlist(fits);
    ASSERT_EQ(shape.verdict, PlistVerdict::Fits);
    EXPECT_EQ(shape.depth, 64u);
    EXPECT_EQ(LibplistDepth(fits), 64);
    EXPECT_EQ(PrescanPlist(XmlNest(65, filler)).verdict, PlistVerdict::TooDeep);
  }
}

TEST(PlistPrescan, TagNamesEndAtANulByteAsInLibplist) {
  // libplist copies the name with strncpy: "array\0x" opens an array.
  std::string text = "<plist>";
  for (int i = 0; i < 65; ++i) text += std::string("<array\0x>", 9);
  EXPECT_EQ(PrescanPlist(text).verdict, PlistVerdict::TooDeep);
}

TEST(PlistPrescan, AnEmptyRootStillTakesWhatFollows) {
  // libplist makes an empty root dictionary the parent of the values after it.
  std::string text = "<plist><dict/>";
  for (int i = 0; i < 63; ++i) text += "<key>k</key><dict>";
  std::string tooDeep = text + "<key>k</key><array/>";
  for (int i = 0; i < 63; ++i) {
    text += "</dict>";
    tooDeep += "</dict>";
  }
  text += "</plist>";
  tooDeep += "</plist>";
  const PlistShape shape = PrescanPlist(text);
  EXPECT_EQ(shape.verdict, PlistVerdict::Fits);
  EXPECT_EQ(shape.depth, 64u);
  EXPECT_EQ(LibplistDepth(text), 64);
  EXPECT_EQ(PrescanPlist(tooDeep).verdict, PlistVerdict::TooDeep);
}

TEST(PlistPrescan, ReadingStopsWhereLibplistStops) {
  // After the root closes, after a leaf root and at a second <plist>, libplist reads no more.
  const std::string deepTail = XmlNest(100, "", false);
  for (const std::string& head :
       {std::string("<plist><array/></plist>"), std::string("<plist><string>x</string></plist>"),
        std::string("<array></array>"), std::string("<true/>")}) {
    SCOPED_TRACE(head);
    const PlistShape shape = PrescanPlist(head + deepTail);
    EXPECT_EQ(shape.verdict, PlistVerdict::Fits);
    EXPECT_LE(shape.depth, 1u);
  }
}

TEST(PlistPrescan, WhatLibplistRefusesIsMalformed) {
  const std::string cases[] = {
      "",
      "not a plist at all",
      "<plist><array>",
      "<plist><array></dict></plist>",
      "<plist><unknown/></plist>",
      "<plist><string>unterminated</plist>",
      "<plist><!-- unterminated comment </plist>",
      "<plist><!ELEMENT x></plist>",
      "<plist/>",
      "bplist00",
      "bplist00 too short for a trailer",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(PrescanPlist(text).verdict, PlistVerdict::Malformed);
    EXPECT_EQ(LibplistDepth(text), -1);
  }
}

TEST(PlistPrescan, SharedBinaryObjectsCountOncePerReference) {
  // libplist copies an object for every reference to it.
  {
    // 30 levels of [next, next]: 2^30 values once expanded, in under 200 bytes.
    std::vector<std::string> objects;
    for (std::uint64_t i = 0; i < 30; ++i) objects.push_back(BinaryArray({i + 1, i + 1}, 1));
    objects.push_back("\x09");
    EXPECT_EQ(PrescanPlist(BinaryList(objects, 1)).verdict, PlistVerdict::TooManyValues);
  }
  {
    // One 64 KiB string referenced 17 times: over 1 MiB of text.
    const std::vector<std::uint64_t> refs(17, 1);
    // The length follows the marker as a 4-byte integer object.
    const std::string big = std::string("\x5F\x12\x00\x01\x00\x00", 6) + std::string(65536, 'x');
    EXPECT_EQ(PrescanPlist(BinaryList({BinaryArray(refs, 1), big}, 1)).verdict,
              PlistVerdict::TooMuchPayload);
    const std::vector<std::uint64_t> fewer(15, 1);
    const PlistShape shape = PrescanPlist(BinaryList({BinaryArray(fewer, 1), big}, 1));
    EXPECT_EQ(shape.verdict, PlistVerdict::Fits);
    EXPECT_EQ(shape.values, 16u);
  }
  {
    // A string shared by several keys, as plist_to_bin writes it.
    const std::string data = bundletest::BinaryDict({{"a", "same"}, {"b", "same"}, {"c", "same"}});
    const PlistShape shape = PrescanPlist(data);
    EXPECT_EQ(shape.verdict, PlistVerdict::Fits);
    EXPECT_EQ(shape.values, 7u);  // the dictionary, three keys, three values
  }
}

TEST(PlistPrescan, BinaryCyclesAndBadReferencesAreMalformed) {
  const std::pair<const char*, std::string> cases[] = {
      {"cycle", BinaryList({BinaryArray({1}, 1), BinaryArray({0}, 1)}, 1)},
      {"self reference", BinaryList({BinaryArray({0}, 1)}, 1)},
      {"reference past the objects", BinaryList({BinaryArray({5}, 1), "\x09"}, 1)},
      {"root past the objects", BinaryList({"\x09"}, 1, 3)},
      {"null object", BinaryList({BinaryArray({1}, 1), std::string(1, '\0')}, 1)},
      {"unknown marker", BinaryList({BinaryArray({1}, 1), "\x70"}, 1)},
      {"array longer than its bytes", BinaryList({"\xA9\x01"}, 1)},
      {"reference width 9", BinaryList({"\x09"}, 9)},
  };
  for (const auto& [name, data] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(PrescanPlist(data).verdict, PlistVerdict::Malformed);
  }
}

TEST(PlistPrescan, Utf16KeyWithANulUnitIsMalformed) {
  // plist_dict_next_item asserts on such a key (the process aborts); as a value it is fine.
  const std::string key("\x63\x00\x61\x00\x00\x00\x62", 7);  // "a\0b" in UTF-16
  EXPECT_EQ(PrescanPlist(BinaryList({std::string("\xD1\x01\x02", 3), key, "\x51x"}, 1)).verdict,
            PlistVerdict::Malformed);
  EXPECT_EQ(PrescanPlist(BinaryList({std::string("\xD1\x02\x01", 3), key, "\x51x"}, 1)).verdict,
            PlistVerdict::Fits);
}

}  // namespace
}  // namespace zentrova::platform
