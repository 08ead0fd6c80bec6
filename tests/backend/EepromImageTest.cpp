#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/EepromImage.h"
#include "tests/backend/S19Text.h"

namespace zentrova::fwupdate::backend {
namespace {

using testing::Record;

// Copies by iterator range, so NUL and bytes above 0x7F reach the parser unchanged.
std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

S19ParseResult Parse(const std::string& text, std::vector<S19Block>& blocks) {
  return ParseS19Image(Bytes(text), blocks);
}

// A complete S0 record whose three data bytes the block tests expect back as the block's header.
const std::string kHeader = Record('0', 0x0000, {'h', 'd', 'r'});
// An S9 closes the open block, and it takes effect only once a line break follows, so callers add
// the break themselves.
const std::string kEnd = Record('9', 0x0000, {});

TEST(S19RecordTest, BuilderMatchesAKnownRecord) {
  // Records of the well-known S-record example, so that the builder itself is right.
  EXPECT_EQ(
      Record('0', 0x0000, {0x68, 0x65, 0x6C, 0x6C, 0x6F, 0x20, 0x20, 0x20, 0x20, 0x20, 0x00, 0x00}),
      "S00F000068656C6C6F202020202000003C");
  EXPECT_EQ(Record('9', 0x0000, {}), "S9030000FC");
}

// The name becomes part of the generated test's name, so it must be unique and free of blanks and
// punctuation.
struct BadImage {
  const char* name;
  std::string text;
  S19Error error;
  // Counted from 1 over non-empty lines. It is 0 for BadCharacter, which is reported without a
  // line.
  std::size_t line;
};

class S19BadImageTest : public ::testing::TestWithParam<BadImage> {};

TEST_P(S19BadImageTest, FailsTheWholeParse) {
  const BadImage& c = GetParam();
  std::vector<S19Block> blocks;
  const S19ParseResult result = Parse(c.text, blocks);
  EXPECT_FALSE(result);
  EXPECT_EQ(result.error, c.error);
  EXPECT_EQ(result.line, c.line);
}

std::string Good(const std::string& middle) { return kHeader + "\n" + middle + "\n" + kEnd + "\n"; }

std::string WithChecksumOffByOne() {
  std::string line = Record('1', 0x0000, {0xAA, 0x55});
  // The checksum of this record is FB, so the last digit B becomes C. An F turns into E because
  // the character after F is no hex digit, and the case would then fail for another reason.
  line.back() = line.back() == 'F' ? 'E' : static_cast<char>(line.back() + 1);
  return line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, S19BadImageTest,
    ::testing::Values(
        BadImage{"Blank", Good("S1050000AA55 FB"), S19Error::BadCharacter, 0},
        BadImage{"Colon", Good(":1050000AA55FB"), S19Error::BadCharacter, 0},
        BadImage{"Tab", Good("S1050000\tAA55FB"), S19Error::BadCharacter, 0},
        BadImage{"Nul", std::string("S9030000FC\n\0\n", 13), S19Error::BadCharacter, 0},
        BadImage{"HighByte",
                 Good("S105\xC3\xA9"
                      "0000AA55FB"),
                 S19Error::BadCharacter, 0},
        // A bad byte counts even in the trailing text that is not a complete line.
        BadImage{"BlankInUnterminatedTail", Good("") + "S1 ", S19Error::BadCharacter, 0},
        BadImage{"ChecksumOffByOne", Good(WithChecksumOffByOne()), S19Error::BadChecksum, 2},
        BadImage{"CountTooLarge", Good("S1060000AA55FB"), S19Error::BadLength, 2},
        BadImage{"CountTooSmall", Good("S1040000AA55FB"), S19Error::BadLength, 2},
        BadImage{"NoRoomForChecksum", Good("S1020000"), S19Error::BadLength, 2},
        BadImage{"CountZero", Good("S1000000"), S19Error::BadLength, 2},
        BadImage{"OddDataLength", Good("S1050000AA55F"), S19Error::BadLength, 2},
        BadImage{"BadHexInData", Good("S1050000AG55FB"), S19Error::BadHexDigit, 2},
        BadImage{"BadHexInCount", Good("S1Z50000AA55FB"), S19Error::BadHexDigit, 2},
        BadImage{"BadHexInAddress", Good("S10500X0AA55FB"), S19Error::BadHexDigit, 2},
        BadImage{"BadHexInChecksum", Good("S1050000AA55FX"), S19Error::BadHexDigit, 2},
        BadImage{"TooShort", Good("S105"), S19Error::Malformed, 2},
        BadImage{"NoS", Good("X1050000AA55FB"), S19Error::Malformed, 2},
        BadImage{"LowerCaseS", Good("s1050000AA55FB"), S19Error::Malformed, 2},
        BadImage{"TypeNotADigit", Good("SA050000AA55FB"), S19Error::Malformed, 2},
        BadImage{"TypeS2", Good(Record('2', 0x0000, {0x00, 0xAA})), S19Error::UnsupportedType, 2},
        BadImage{"TypeS3", Good(Record('3', 0x0000, {0x00, 0x00, 0xAA})), S19Error::UnsupportedType,
                 2},
        BadImage{"TypeS5", Good(Record('5', 0x0001, {})), S19Error::UnsupportedType, 2},
        BadImage{"TypeS7", Good(Record('7', 0x0000, {0x00, 0x00})), S19Error::UnsupportedType, 2},
        BadImage{"TypeS8", Good(Record('8', 0x0000, {0x00})), S19Error::UnsupportedType, 2},
        // The faulty line is counted among the non-empty lines.
        BadImage{"LineCountSkipsEmptyLines", "\r\n\n" + kHeader + "\r\n\r\nS105\n",
                 S19Error::Malformed, 2}),
    [](const ::testing::TestParamInfo<BadImage>& test) { return std::string(test.param.name); });

// The tail S1 would be Malformed as a complete line. The header before it is complete, but without
// an S9 it yields no block.
TEST(S19ParseTest, UnterminatedTailIsIgnoredEvenWhenMalformed) {
  std::vector<S19Block> blocks;
  EXPECT_TRUE(Parse("\r\n\n" + kHeader + "\r\n\r\nS1", blocks));
  EXPECT_TRUE(blocks.empty());
}

TEST(S19ParseTest, BlocksRecordsAndHeaders) {
  const std::string image = kHeader + "\r\n" + Record('1', 0x0000, {0xAA, 0x55}) + "\r\n" +
                            Record('1', 0x0010, {0x01}) + "\n" + kEnd + "\n" +
                            Record('0', 0x1234, {}) + "\n" + Record('1', 0x0100, {0x7F}) + "\n" +
                            kEnd + "\n";
  std::vector<S19Block> blocks;
  ASSERT_TRUE(Parse(image, blocks));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].headerAddress, 0x0000);
  EXPECT_EQ(blocks[0].header, (std::vector<std::uint8_t>{'h', 'd', 'r'}));
  ASSERT_EQ(blocks[0].records.size(), 2u);
  EXPECT_EQ(blocks[0].records[0].start, 0x0000);
  EXPECT_EQ(blocks[0].records[0].data, (std::vector<std::uint8_t>{0xAA, 0x55}));
  EXPECT_EQ(blocks[0].records[1].start, 0x0010);
  EXPECT_EQ(blocks[1].headerAddress, 0x1234);
  EXPECT_TRUE(blocks[1].header.empty());
  ASSERT_EQ(blocks[1].records.size(), 1u);
  EXPECT_EQ(blocks[1].records[0].start, 0x0100);
  EXPECT_EQ(EepromDataSize(blocks), 4u);
}

// The bytes 05, 00, AB, CD and EF add up to 0x26C. The low byte 6C has the complement 93, so the
// checksum holds only if both cases decode to the same values.
TEST(S19ParseTest, HexDigitsOfEitherCase) {
  // "S1 05 00AB CDEF 93" with some of its hex digits in lower case.
  const std::string mixed = "S10500aBcDEf93";
  std::vector<S19Block> blocks;
  ASSERT_TRUE(Parse(Good(mixed), blocks));
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_EQ(blocks[0].records.size(), 1u);
  EXPECT_EQ(blocks[0].records[0].start, 0x00AB);
  EXPECT_EQ(blocks[0].records[0].data, (std::vector<std::uint8_t>{0xCD, 0xEF}));
}

TEST(S19ParseTest, OnlyRecordsClosedByAnS9AreInTheImage) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t blocks;
    std::size_t dataBytes;
  };
  const std::string data = Record('1', 0x0000, {0xAA, 0x55});
  const Case cases[] = {
      {"S1 after the final S9", Good(data) + Record('1', 0x0002, {0x01, 0x02}) + "\n", 1, 2},
      {"new S0 after the final S9", Good(data) + kHeader + "\n" + data + "\n", 1, 2},
      {"final S9 without line break", kHeader + "\n" + data + "\n" + kEnd, 0, 0},
      {"S0 reopened before S9 drops the open records",
       kHeader + "\n" + data + "\n" + kHeader + "\n" + Record('1', 0x0005, {0x01}) + "\n" + kEnd +
           "\n",
       1, 1},
      {"S1 before any S0", data + "\n" + kEnd + "\n", 1, 2},
      {"empty image", "", 0, 0},
      {"only line breaks", "\r\n\r\n\n", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<S19Block> blocks;
    ASSERT_TRUE(Parse(c.text, blocks));
    EXPECT_EQ(blocks.size(), c.blocks);
    EXPECT_EQ(EepromDataSize(blocks), c.dataBytes);
  }
}

TEST(S19ParseTest, ParseClearsBlocksOfAnEarlierParse) {
  std::vector<S19Block> blocks;
  ASSERT_TRUE(Parse(Good(Record('1', 0, {1})), blocks));
  ASSERT_EQ(blocks.size(), 1u);
  // The blank makes this parse fail, and the block from the first parse must not survive it.
  EXPECT_FALSE(Parse(Good("S1 "), blocks));
  EXPECT_TRUE(blocks.empty());
}

// The image as it will be written: every record of every block in one map, in address order.
TEST(EepromMapTest, MergesRecordsInAddressOrder) {
  const std::string image =
      Good(Record('1', 0x0010, {0x01, 0x02}) + "\n" + Record('1', 0x0000, {0xAA, 0x55, 0x07})) +
      // Bytes repeated with the values they have already merge.
      Good(Record('1', 0x0001, {0x55, 0x07, 0x09}) + "\n" + Record('1', 0x0011, {0x02}));
  std::vector<S19Block> blocks;
  ASSERT_TRUE(Parse(image, blocks));
  EepromMap map;
  ASSERT_TRUE(map.Merge(blocks));
  EXPECT_EQ(map.Bytes(), (std::vector<EepromByte>{{0x0000, 0xAA},
                                                  {0x0001, 0x55},
                                                  {0x0002, 0x07},
                                                  {0x0003, 0x09},
                                                  {0x0010, 0x01},
                                                  {0x0011, 0x02}}));
  EXPECT_EQ(map.At(0x0003), 0x09);
  EXPECT_EQ(map.At(0x0004), std::nullopt);
  EXPECT_EQ(map.At(0xFFFF), std::nullopt);
}

TEST(EepromMapTest, RefusesWrapsAndDisagreements) {
  struct Case {
    const char* name;
    std::string image;
    EepromMapError error;
    std::uint32_t address;
    std::size_t length;
    std::vector<EepromByte> bytes;  // when merged
  };
  const std::vector<unsigned> sixteen(16, 0x11);
  const Case cases[] = {
      // 0xFFF8 + 16 would wrap to 0x0000..0x0007, over the signature.
      {"record past 0xFFFF",
       Good(Record('1', 0xFFF8, sixteen)),
       EepromMapError::PastEnd,
       0xFFF8,
       16,
       {}},
      {"two bytes from 0xFFFF",
       Good(Record('1', 0xFFFF, {0x11, 0x22})),
       EepromMapError::PastEnd,
       0xFFFF,
       2,
       {}},
      {"last byte exactly",
       Good(Record('1', 0xFFFF, {0x11})),
       EepromMapError::None,
       0,
       0,
       {{0xFFFF, 0x11}}},
      {"record ending at 0xFFFF", Good(Record('1', 0xFFF0, sixteen)), EepromMapError::None, 0, 0,
       [] {
         std::vector<EepromByte> bytes;
         for (unsigned a = 0xFFF0; a <= 0xFFFF; ++a) bytes.push_back({std::uint16_t(a), 0x11});
         return bytes;
       }()},
      // A second record that rewrites the signature or the version is not what the check saw.
      {"signature rewritten",
       Good(Record('1', 0x0000, {0xAA, 0x55}) + "\n" + Record('1', 0x0000, {0x00})),
       EepromMapError::Conflict,
       0x0000,
       0,
       {}},
      {"version rewritten in a later block",
       Good(Record('1', 0x000F, {0x05, 0x01})) + Good(Record('1', 0x0010, {0x09})),
       EepromMapError::Conflict,
       0x0010,
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<S19Block> blocks;
    ASSERT_TRUE(Parse(c.image, blocks));
    EepromMap map;
    // A map holding an earlier image is emptied by a failed merge.
    ASSERT_TRUE(map.Merge({S19Block{0, {}, {{0x0100, {0x01}}}}}));
    const EepromMapResult result = map.Merge(blocks);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.address, c.address);
    EXPECT_EQ(result.length, c.length);
    EXPECT_EQ(map.Bytes(), c.bytes);
  }
}

TEST(SplitBinaryIntoLinesTest, SplitsAtEitherBreakAndDropsEmptyLines) {
  // GH has no break after it and is dropped. The image has a name because string_view owns no
  // characters, so the bytes should outlive the comparison.
  const std::vector<unsigned char> image = Bytes("AB\r\nCD\n\nEF\rGH");
  const auto lines = SplitBinaryIntoLines(image);
  ASSERT_TRUE(lines.has_value());
  EXPECT_EQ(*lines, (std::vector<std::string_view>{"AB", "CD", "EF"}));
  EXPECT_FALSE(SplitBinaryIntoLines(Bytes("AB\r\nC-D\n")).has_value());
}

}  // namespace
}  // namespace zentrova::fwupdate::backend
