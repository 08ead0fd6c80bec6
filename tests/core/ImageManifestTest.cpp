// The bundle's image manifest: the lines it takes, the lines it refuses (naming the line), and
// that a line it writes reads back.
#include "core/ImageManifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zentrova::fwupdate {
namespace {

// The parentheses matter: with braces this would be a two-character string made of character 64
// and 'a', not 64 letters.
const std::string kDigestA(64, 'a');
const std::string kDigestB = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(ImageManifest, ReadsEveryListedImage) {
  // A line is digest, two spaces, size, two spaces, name. The comment line and the blank line must
  // be skipped, and the carriage return must not end up in the name, or Find("VIDEO.bin") would
  // miss it.
  const std::string text = "# written by zova-make-samples\n\n" + kDigestA +
                           "  65536  VIDEO.bin\r\n" + kDigestB +
                           "  0  EEPROM.bin";  // CRLF and a last line without LF
  std::string error;
  const auto manifest = ImageManifest::Parse(text, error);
  ASSERT_TRUE(manifest) << error;
  const ImageManifest::Entry* video = manifest->Find("VIDEO.bin");
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->sha256, kDigestA);
  EXPECT_EQ(video->size, 65536u);
  ASSERT_NE(manifest->Find("EEPROM.bin"), nullptr);
  EXPECT_EQ(manifest->Find("EEPROM.bin")->size, 0u);
  EXPECT_EQ(manifest->Find("VIDEOBLE.bin"), nullptr);
  // Names match by exact case, so an entry for VIDEO.bin does not answer for video.bin.
  EXPECT_EQ(manifest->Find("video.bin"), nullptr);

  // Success means the text was well formed, not that it lists something: an empty manifest parses.
  EXPECT_TRUE(ImageManifest::Parse("", error));
}

TEST(ImageManifest, RefusesAMalformedLineByItsNumber) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA  1  VIDEO.bin",
       "line 1: expected 64 lower-case hex digits and two spaces"},
      {kDigestA + " 1 VIDEO.bin", "line 1: expected 64 lower-case hex digits and two spaces"},
      {kDigestA.substr(1) + "  1  VIDEO.bin",
       "line 1: expected 64 lower-case hex digits and two spaces"},
      {"\n" + kDigestA + "  VIDEO.bin",
       "line 2: expected the size in bytes and two spaces after the digest"},
      {kDigestA + "    VIDEO.bin",
       "line 1: expected the size in bytes and two spaces after the digest"},
      {kDigestA + "  -1  VIDEO.bin", "line 1: the size is not a decimal number"},
      {kDigestA + "  0x10  VIDEO.bin", "line 1: the size is not a decimal number"},
      {kDigestA + "  99999999999999999999999  VIDEO.bin",
       "line 1: the size is not a decimal number"},
      {kDigestA + "  1  ../VIDEO.bin", "line 1: the file name is not a plain name"},
      {kDigestA + "  1  VIDEO bin", "line 1: the file name is not a plain name"},
      {kDigestA + "  1  ", "line 1: the file name is not a plain name"},
      {kDigestA + "  1  VIDEO.bin\n" + kDigestB + "  2  VIDEO.bin\n",
       "line 2: it lists VIDEO.bin a second time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Fresh for each case, so a message left by the previous one cannot satisfy the comparison.
    std::string error;
    EXPECT_FALSE(ImageManifest::Parse(c.text, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(ImageManifest, ALineItWritesVouchesForThoseBytes) {
  const std::vector<unsigned char> image = {'a', 'b', 'c'};
  const std::string line = ImageManifest::Line("VIDEOBLE.bin", image);
  // This is the well-known SHA-256 of the three bytes "abc". The line carries its own line feed,
  // so lines can be joined into a manifest without a separator.
  EXPECT_EQ(line,
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  3  VIDEOBLE.bin\n");
  std::string error;
  const auto manifest = ImageManifest::Parse(line, error);
  ASSERT_TRUE(manifest) << error;
  ASSERT_NE(manifest->Find("VIDEOBLE.bin"), nullptr);
  EXPECT_EQ(manifest->Find("VIDEOBLE.bin")->size, 3u);
}

}  // namespace
}  // namespace zentrova::fwupdate
