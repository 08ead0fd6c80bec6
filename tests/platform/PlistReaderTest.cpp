/*
 * Runs PlistReader on XML and binary property lists, from memory and from files, and compares
 * either the resulting PlistValue tree or the text that explains a refusal. The limits on size and
 * nesting depth are tried on both sides, so that a valid list at the limit is read and the next
 * larger one is refused. The last test builds PlistValue trees directly and checks their lookups
 * without any parsing.
 */
#include "platform/PlistReader.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/platform/PlistTestSupport.h"

namespace zentrova::platform {
namespace {

namespace fs = std::filesystem;
using bundletest::BinaryNest;
using bundletest::TempDir;
using bundletest::XmlDict;
using bundletest::XmlNest;

// Consumes root: the tree is freed here, so the caller must not use it afterwards. The buffer from
// plist_to_bin belongs to the caller too and is freed once its bytes are copied.
std::string ToBinary(plist_t root) {
  char* data = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &data, &length);
  std::string bytes(data, length);
  std::free(data);
  plist_free(root);
  return bytes;
}

PlistValue ExpectedValues() {
  // The string literal is split before "en" because a hex escape takes every hex digit that
  // follows, and 'e' is one. Data gets an explicit length of 3, as its first byte is NUL. Dates
  // count seconds from the start of 2001, so 86400 is 2 January.
  return PlistValue::Dictionary({
      {"text", PlistValue::String("Schlie\xc3\x9f"
                                  "en")},
      {"yes", PlistValue::Boolean(true)},
      {"no", PlistValue::Boolean(false)},
      {"count", PlistValue::Integer(-7)},
      {"ratio", PlistValue::Real(0.5)},
      {"bytes", PlistValue::Data(std::string("\x00\x01\xff", 3))},
      {"when", PlistValue::Date(86400)},
      {"list", PlistValue::Array(
                   {PlistValue::String("a"), PlistValue::Array({}), PlistValue::Dictionary({})})},
      {"map", PlistValue::Dictionary({{"Version", PlistValue::String("1.2")}})},
  });
}

TEST(PlistReader, ReadsEveryValueTypeFromXmlAndBinary) {
  const std::string xml = XmlDict(
      "<key>text</key><string>Schlie\xc3\x9f"
      "en</string>"
      "<key>yes</key><true/><key>no</key><false/>"
      "<key>count</key><integer>-7</integer><key>ratio</key><real>0.5</real>"
      "<key>bytes</key><data>AAH/</data><key>when</key><date>2001-01-02T00:00:00Z</date>"
      "<key>list</key><array><string>a</string><array/><dict/></array>"
      "<key>map</key><dict><key>Version</key><string>1.2</string></dict>");

  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "text",
                      plist_new_string("Schlie\xc3\x9f"
                                       "en"));
  plist_dict_set_item(dict, "yes", plist_new_bool(1));
  plist_dict_set_item(dict, "no", plist_new_bool(0));
  // The cast wraps -7 to 2^64 - 7. The expected tree holds -7, so the same 64 bits must be read
  // back as signed.
  plist_dict_set_item(dict, "count", plist_new_uint(static_cast<uint64_t>(-7)));
  plist_dict_set_item(dict, "ratio", plist_new_real(0.5));
  plist_dict_set_item(dict, "bytes", plist_new_data("\x00\x01\xff", 3));
  plist_dict_set_item(dict, "when", plist_new_date(86400, 0));
  plist_t list = plist_new_array();
  plist_array_append_item(list, plist_new_string("a"));
  plist_array_append_item(list, plist_new_array());
  plist_array_append_item(list, plist_new_dict());
  // The dictionary takes ownership of list, and of map below, so freeing the root frees them as
  // well.
  plist_dict_set_item(dict, "list", list);
  plist_t map = plist_new_dict();
  plist_dict_set_item(map, "Version", plist_new_string("1.2"));
  plist_dict_set_item(dict, "map", map);
  const std::string binary = ToBinary(dict);

  for (const auto& [name, data] : {std::pair{"xml", xml}, std::pair{"binary", binary}}) {
    SCOPED_TRACE(name);
    std::string whyNot;
    std::optional<PlistValue> value = PlistReader::Parse(data, &whyNot);
    ASSERT_TRUE(value) << whyNot;
    EXPECT_EQ(*value, ExpectedValues());
    EXPECT_EQ(value->Find("map")->StringAt("Version"), "1.2");
    // Keys come back sorted, not in the order in which the entries were written.
    EXPECT_EQ(value->Keys(), (std::vector<std::string>{"bytes", "count", "list", "map", "no",
                                                       "ratio", "text", "when", "yes"}));
  }
}

TEST(PlistReader, StringsWithANulByteEndThere) {
  // plist_get_string_val asserts on these: the program aborted on such an Info.plist.
  const std::string data = XmlDict(std::string("<key>k</key><string>a") + '\0' + "b</string>");
  // The reason pointer may be left out, as here. The NUL cuts the three bytes of the value down to
  // "a", and the list as a whole is still accepted.
  std::optional<PlistValue> value = PlistReader::Parse(data);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->StringAt("k"), "a");
}

TEST(PlistReader, SizeLimitIsOneMebibyte) {
  const std::string head = XmlDict("<key>k</key><string>v</string>");
  // Spaces after the closing tag change the size but not the content, so this list has exactly
  // kMaxFileBytes bytes and one more space is over.
  const std::string atLimit = head + std::string(PlistReader::kMaxFileBytes - head.size(), ' ');
  TempDir dir;
  dir.Write("limit.plist", atLimit);
  dir.Write("over.plist", atLimit + " ");
  EXPECT_TRUE(PlistReader::ReadFile(dir.Path("limit.plist")));
  EXPECT_TRUE(PlistReader::Parse(atLimit));
  std::string whyNot;
  EXPECT_FALSE(PlistReader::ReadFile(dir.Path("over.plist"), &whyNot));
  EXPECT_EQ(whyNot, "larger than the 1048576 bytes allowed");
  // Cleared so that Parse has to write the reason itself; the text left by ReadFile would
  // otherwise satisfy the next check.
  whyNot.clear();
  EXPECT_FALSE(PlistReader::Parse(atLimit + " ", &whyNot));
  EXPECT_EQ(whyNot, "larger than the 1048576 bytes allowed");
}

TEST(PlistReader, DeepListsAreRefusedWithoutACrash) {
  // The deepest nests that fit in 1 MiB: 149,000 unclosed XML arrays (libplist frees the
  // partial tree by recursion) and 100,000 binary ones (libplist parses them by recursion).
  const std::pair<const char*, std::string> cases[] = {
      {"xml 65", XmlNest(65)},
      {"xml 149000 unclosed", XmlNest(149000, "", false)},
      {"binary 65", BinaryNest(65)},
      {"binary 100000", BinaryNest(100000)},
  };
  TempDir dir;
  for (const auto& [name, data] : cases) {
    SCOPED_TRACE(name);
    // Keeps the size limit from answering first. The unclosed XML nest takes 21 + 149000 * 7 + 7 =
    // 1043028 bytes, just under 1048576, so depth is what refuses it.
    ASSERT_LE(data.size(), PlistReader::kMaxFileBytes);
    dir.Write("deep.plist", data);
    std::string whyNot;
    EXPECT_FALSE(PlistReader::ReadFile(dir.Path("deep.plist"), &whyNot));
    EXPECT_EQ(whyNot, "nested deeper than 64 levels");
  }
  for (const std::string& fits : {XmlNest(64), BinaryNest(64)}) {
    dir.Write("fits.plist", fits);
    std::optional<PlistValue> value = PlistReader::ReadFile(dir.Path("fits.plist"));
    ASSERT_TRUE(value);
    // Walks down by pointer into value, which must stay alive meanwhile. Taking the front item is
    // sound because every array in these nests holds exactly one: 64 steps end at the true in the
    // middle.
    const PlistValue* node = &*value;
    int depth = 0;
    while (node->type() == PlistValue::Type::Array) {
      ++depth;
      node = &node->Items().front();
    }
    EXPECT_EQ(depth, 64);
    EXPECT_EQ(node->AsBoolean(), true);
  }
}

TEST(PlistReader, ReasonsForOtherRefusals) {
  std::vector<std::string> dag;
  // Object i refers twice to object i + 1, so 31 small objects expand to 2^30 leaves. The limit of
  // 262144 is 2^18 and applies to the expanded count.
  for (std::uint64_t i = 0; i < 30; ++i) dag.push_back(bundletest::BinaryArray({i + 1, i + 1}, 1));
  dag.push_back("\x09");
  const std::pair<std::string, std::string> cases[] = {
      {"plain text", "not a property list"},
      // Measured as fine, refused by libplist: a value without its key.
      {XmlDict("<string>x</string>"), "not a property list"},
      {bundletest::BinaryList(dag, 1), "more than 262144 values"},
  };
  for (const auto& [data, reason] : cases) {
    SCOPED_TRACE(reason);
    std::string whyNot;
    EXPECT_FALSE(PlistReader::Parse(data, &whyNot));
    EXPECT_EQ(whyNot, reason);
  }
}

TEST(PlistValue, DictionaryLookups) {
  // Three entries give two keys, since a repeated key replaces the earlier value.
  const PlistValue dict = PlistValue::Dictionary({{"b", PlistValue::String("first")},
                                                  {"a", PlistValue::Integer(1)},
                                                  {"b", PlistValue::String("second")}});
  EXPECT_EQ(dict.Keys(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(dict.StringAt("b"), "second");      // the later of two equal keys
  EXPECT_EQ(dict.StringAt("a"), std::nullopt);  // not a string
  EXPECT_EQ(dict.Find("a")->AsInteger(), 1);
  EXPECT_EQ(dict.Find("c"), nullptr);
  // On a value that is not a dictionary, lookups report nothing found instead of failing, even
  // when an item equals the key.
  const PlistValue array = PlistValue::Array({PlistValue::String("b")});
  EXPECT_EQ(array.Find("b"), nullptr);
  EXPECT_EQ(array.StringAt("b"), std::nullopt);
  EXPECT_TRUE(array.Keys().empty());
}

}  // namespace
}  // namespace zentrova::platform
