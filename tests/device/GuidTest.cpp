#include "device/Guid.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "device/GuidText.h"

namespace zentrova::util {
namespace {

// The first three groups become integers, while the last two stay as bytes in the order they are
// written: ae52 gives 0xae, then 0x52.
TEST(GuidParsing, FillsTheGroupsInHostOrder) {
  const guid value("23e49ed0-1178-4f31-ae52-d2fb8a8d3b48");
  EXPECT_EQ(value.data1, 0x23e49ed0u);
  EXPECT_EQ(value.data2, 0x1178u);
  EXPECT_EQ(value.data3, 0x4f31u);
  const std::uint8_t data4[8] = {0xae, 0x52, 0xd2, 0xfb, 0x8a, 0x8d, 0x3b, 0x48};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(value.data4[i], data4[i]) << i;
}

TEST(GuidParsing, IgnoresTheCaseOfHexDigits) {
  EXPECT_EQ(guid("23E49ED0-1178-4f31-AE52-D2FB8A8D3B48"),
            guid("23e49ed0-1178-4f31-ae52-d2fb8a8d3b48"));
  EXPECT_FALSE(guid("23e49ed0-1178-4f31-ae52-d2fb8a8d3b48") ==
               guid("23e49ed0-1178-4f31-ae52-d2fb8a8d3b49"));
}

struct BadText {
  const char* text;
  const char* error;
};

class GuidParsingErrors : public ::testing::TestWithParam<BadText> {};

// The whole message is compared, so a change of wording fails here. An exception of another type
// is not caught below and fails the test too.
TEST_P(GuidParsingErrors, ThrowsTheExactText) {
  try {
    guid value(GetParam().text);
    FAIL() << "parsed " << GetParam().text;
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), GetParam().error);
  }
}

// Text that is not 36 characters long gets this error, and so does a null pointer. The kParse
// cases are all 36 characters long, so they get past the length and fail on a digit or separator.
constexpr const char* kLength = "Invalid GUID format (unexpected length)";
constexpr const char* kParse = "Invalid GUID format (unable to parse)";

INSTANTIATE_TEST_SUITE_P(
    Texts, GuidParsingErrors,
    ::testing::Values(
        BadText{"23e49ed0-1178-4f31-ae52-d2fb8a8d3b4", kLength},    // 35
        BadText{"23e49ed0-1178-4f31-ae52-d2fb8a8d3b488", kLength},  // 37
        BadText{"", kLength}, BadText{nullptr, kLength},
        BadText{"23e49ed0-1178-4f31-ae52-d2fb8a8d3bx8", kParse},  // non-hex at the end
        BadText{"g3e49ed0-1178-4f31-ae52-d2fb8a8d3b48", kParse},  // non-hex at the start
        BadText{"23e49ed0+1178-4f31-ae52-d2fb8a8d3b48", kParse},  // wrong separator
        BadText{"23e49ed0-1178-4f31-ae52:d2fb8a8d3b48", kParse}));

TEST(GuidCanonicalBytes, AreTheTextOrder) {
  const guid value("1f5d4ca9-de11-4487-840d-50933c8ec8d1");
  const std::array<std::uint8_t, 16> expected = {0x1f, 0x5d, 0x4c, 0xa9, 0xde, 0x11, 0x44, 0x87,
                                                 0x84, 0x0d, 0x50, 0x93, 0x3c, 0x8e, 0xc8, 0xd1};
  EXPECT_EQ(to_GUID(value), expected);
  EXPECT_EQ(FormatGuidText(to_GUID(value), HexCase::Upper), "1F5D4CA9-DE11-4487-840D-50933C8EC8D1");
  EXPECT_EQ(FormatGuidText(to_GUID(value), HexCase::Lower), "1f5d4ca9-de11-4487-840d-50933c8ec8d1");
}

TEST(GuidOrdering, ComparesStoredBytesNotValues) {
  // On a little-endian host data1 0x00000100 is stored 00 01 00 00 and 0x00000001 as
  // 01 00 00 00: by stored bytes the larger value sorts first.
  const guid small("00000001-0000-0000-0000-000000000000");
  const guid large("00000100-0000-0000-0000-000000000000");
  EXPECT_TRUE(large < small);
  EXPECT_FALSE(small < large);
  EXPECT_FALSE(small < small);

  // The tail is compared from its first byte: 00 against 01 decides here, before the final 01 of
  // lowData4 is reached.
  const guid lowData4("00000000-0000-0000-0000-000000000001");
  const guid highData4("00000000-0000-0000-0100-000000000000");
  EXPECT_TRUE(lowData4 < highData4);

  // As a map key the two spellings of one GUID are one key.
  std::map<guid, int> units;
  units.emplace(guid("23E49ED0-1178-4f31-AE52-D2FB8A8D3B48"), 1);
  units.emplace(guid("23e49ed0-1178-4f31-ae52-d2fb8a8d3b48"), 2);
  // emplace leaves an existing entry alone, so the value stays 1.
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units.begin()->second, 1);
}

}  // namespace
}  // namespace zentrova::util
