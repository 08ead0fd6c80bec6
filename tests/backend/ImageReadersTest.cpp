#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/ImageReaders.h"
#include "backend/XuReplies.h"

namespace zentrova::fwupdate::backend {
namespace {

// Keeps embedded NULs, which the cases with an explicit string length depend on.
std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(ReadVersionMagicTest, Cases) {
  struct Case {
    const char* name;
    std::string image;
    VersionMagicStatus status;
    std::string version;
  };
  const std::string v32(32, '9');
  const Case cases[] = {
      {"plain", "AIT842....VERSIONMAGIC<2.3.159>....", VersionMagicStatus::Found, "2.3.159"},
      {"32 characters", "VERSIONMAGIC<" + v32 + ">", VersionMagicStatus::Found, v32},
      {"33 characters", "VERSIONMAGIC<" + v32 + "9>", VersionMagicStatus::TooLong, ""},
      {"33 characters up to the end", "VERSIONMAGIC<" + v32 + "9", VersionMagicStatus::TooLong, ""},
      {"no > before the end", "xxVERSIONMAGIC<1.2", VersionMagicStatus::Found, "1.2"},
      {"marker at the very end", "AIT842VERSIONMAGIC<", VersionMagicStatus::Found, ""},
      {"empty version", "VERSIONMAGIC<>1.0>", VersionMagicStatus::Found, ""},
      {"the first marker counts", "VERSIONMAGIC<1.0>VERSIONMAGIC<2.0>", VersionMagicStatus::Found,
       "1.0"},
      {"bytes of any value are copied", std::string("VERSIONMAGIC<a\0\xFF>", 17),
       VersionMagicStatus::Found, std::string("a\0\xFF", 3)},
      {"marker after NUL bytes", std::string("\0\0\0VERSIONMAGIC<7>", 18),
       VersionMagicStatus::Found, "7"},
      {"no marker", "AIT842 no version here", VersionMagicStatus::MarkerMissing, ""},
      {"marker without <", "VERSIONMAGIC 1.0>", VersionMagicStatus::MarkerMissing, ""},
      {"marker cut by the end", "AIT842VERSIONMAG", VersionMagicStatus::MarkerMissing, ""},
      {"empty image", "", VersionMagicStatus::MarkerMissing, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VersionMagicResult result = ReadVersionMagic(Bytes(c.image));
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.version, c.version);
  }
}

TEST(ReadBleImageVersionTest, ReadsBytesEightAndTwelve) {
  // The filler 0xEE would show up as 238 if a wrong byte were read.
  std::vector<unsigned char> image(16, 0xEE);
  image[8] = 3;
  image[12] = 8;
  EXPECT_EQ(ReadBleImageVersion(image), "3.8");
  image[8] = 255;
  image[12] = 0;
  EXPECT_EQ(ReadBleImageVersion(image), "255.0");
}

TEST(ReadBleImageVersionTest, ShortImagesHaveNoVersion) {
  // Sizes 9 and 12 already contain byte 8 but not byte 12, so a major number alone gives no
  // version. Thirteen bytes are the minimum.
  for (std::size_t size : {0u, 1u, 8u, 9u, 12u}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(ReadBleImageVersion(std::vector<unsigned char>(size, 1)), std::nullopt);
  }
  EXPECT_EQ(ReadBleImageVersion(std::vector<unsigned char>(13, 1)), "1.1");
}

// The version is the text between the key and the next >. A missing key, a missing > and an empty
// version all give the same empty string.
TEST(VersionFromSummaryTest, Cases) {
  struct Case {
    std::string summary;
    std::string key;
    std::string version;
  };
  const Case cases[] = {
      {"tablehub1.2>video2.0.15>videoble3.8>eeprom1.5>", "videoble", "3.8"},
      {"tablehub1.2>video2.0.15>videoble3.8>eeprom1.5>", "eeprom", "1.5"},
      {"videoble3.8", "videoble", ""},      // no > after the key
      {"video2.0>", "videoble", ""},        // no key
      {"videoble>x>", "videoble", ""},      // empty version
      {"eeprom1>eeprom2>", "eeprom", "1"},  // the first occurrence counts
      {"", "eeprom", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary + " / " + c.key);
    EXPECT_EQ(VersionFromSummary(c.summary, c.key), c.version);
  }
}

// The firmware and EEPROM replies put the minor number before the major, so 03 02 reads as 2.3,
// while the BLE reply starts with the major. The build 9F 00 is 0x009F, or 159, and the BLE minor
// 00 01 is 0x0100, or 256.
TEST(VersionReplyTextTest, Layouts) {
  EXPECT_EQ(FirmwareVersionText({0x03, 0x02, 0x9F, 0x00}), "2.3.159");
  EXPECT_EQ(FirmwareVersionText({0x00, 0xFF, 0x34, 0x12}), "255.0.4660");  // build is little-endian
  EXPECT_EQ(EepromVersionText({0x05, 0x01}), "1.5");
  EXPECT_EQ(BleVersionText({0x03, 0x08, 0x00}), "3.8");
  EXPECT_EQ(BleVersionText({0x03, 0x00, 0x01}), "3.256");  // minor is little-endian
}

}  // namespace
}  // namespace zentrova::fwupdate::backend
