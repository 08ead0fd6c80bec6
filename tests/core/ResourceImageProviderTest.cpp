#include "core/ResourceImageProvider.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <type_traits>

#include "base/Sha256.h"
#include "tests/core/TempBundle.h"

namespace zentrova::fwupdate {
namespace {

// Copying is ruled out at compile time, so an open image cannot be duplicated by accident.
static_assert(!std::is_copy_constructible_v<ResourceImageProvider>);
static_assert(!std::is_copy_assignable_v<ResourceImageProvider>);

using Bytes = std::vector<unsigned char>;

// Converts byte for byte, so NUL and values above 0x7F come through unchanged.
Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Binary mode and stream-buffer iterators keep line ends, blanks and NUL bytes. A file that cannot
// be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ResourceImageProvider, DescribesItsSource) {
  const ResourceImageProvider provider("VIDEO");
  EXPECT_EQ(provider.GetSourceType(), "embedded image");
  EXPECT_EQ(provider.GetSourceName(), "VIDEO");
}

TEST(ResourceImageProvider, OpensOnlyANonEmptyBinResource) {
  testing::TempBundle bundle;
  bundle.Write("EMPTY.bin", "");
  bundle.Write("NOEXT", "data");
  bundle.Write("TEXT.txt", "data");
  // Each name fails for its own reason: no file, a file of zero bytes, a file without extension,
  // one with another extension, and an empty name.
  for (const char* name : {"MISSING", "EMPTY", "NOEXT", "TEXT", ""}) {
    ResourceImageProvider provider(name);
    EXPECT_FALSE(provider.Open()) << name;
    EXPECT_FALSE(provider.IsOpen()) << name;
    EXPECT_TRUE(provider.GetContents().empty()) << name;
    // A closed provider leaves the caller's buffer alone and still answers true.
    Bytes bytes = {1, 2, 3};
    EXPECT_TRUE(provider.GetContents(bytes)) << name;
    EXPECT_EQ(bytes, (Bytes{1, 2, 3})) << name;
    // WriteTo has nothing to copy while closed and must report that as failure, unlike GetContents
    // above.
    EXPECT_FALSE(provider.WriteTo(bundle.Directory() + "/out.bin")) << name;
  }
}

TEST(ResourceImageProvider, HoldsTheWholeFileWhileOpen) {
  testing::TempBundle bundle;
  // The length is given because the literal holds a NUL after its sixth character; without it the
  // string would stop at "AIT842".
  std::string image("AIT842\0\x01\xFF", 9);
  // Brings the image to 70009 bytes, past 64 KiB, so a reader that stops after one block of that
  // size would be noticed.
  image += std::string(70000, '\x5A');
  bundle.Write("VIDEO.bin", image);

  ResourceImageProvider provider("VIDEO");
  ASSERT_TRUE(provider.Open());
  EXPECT_TRUE(provider.IsOpen());
  EXPECT_EQ(provider.GetContents(), ToBytes(image));
  // The buffer starts larger than the image, so this also checks that it shrinks from 100000 to
  // 70009 bytes and keeps none of the old filling.
  Bytes bytes(100000, 0xEE);
  EXPECT_TRUE(provider.GetContents(bytes));
  EXPECT_EQ(bytes, ToBytes(image));

  provider.Close();
  EXPECT_FALSE(provider.IsOpen());
  EXPECT_TRUE(provider.GetContents().empty());
}

TEST(ResourceImageProvider, OpeningAgainReadsTheFileAgain) {
  testing::TempBundle bundle;
  bundle.Write("EEPROM.bin", "first");
  ResourceImageProvider provider("EEPROM");
  ASSERT_TRUE(provider.Open());
  bundle.Write("EEPROM.bin", "second image");
  // Open without a Close in between replaces the earlier bytes; they are not kept and not appended
  // to.
  ASSERT_TRUE(provider.Open());
  EXPECT_EQ(provider.GetContents(), ToBytes("second image"));
}

TEST(ResourceImageProvider, WriteToCopiesTheImage) {
  testing::TempBundle bundle;
  // Fourteen bytes with a leading NUL, a CRLF and 0xFF, which a text-mode or C-string copy could
  // damage.
  const std::string image("\x00\x01\x02 binary \r\n\xFF", 14);
  bundle.Write("VIDEOBLE.bin", image);
  // The target already exists and is longer than the image, so leftover 'x' bytes would show if
  // WriteTo did not truncate it.
  const std::string target = bundle.Write("copy.bin", std::string(1000, 'x'));

  ResourceImageProvider provider("VIDEOBLE");
  ASSERT_TRUE(provider.Open());
  EXPECT_TRUE(provider.WriteTo(target));
  EXPECT_EQ(ReadFile(target), image);
  // WriteTo does not create missing directories; it fails.
  EXPECT_FALSE(provider.WriteTo(bundle.Directory() + "/no/such/dir/copy.bin"));
}

TEST(ResourceImageProvider, AnImageThatIsThereButUnreadableIsNamedWithTheReason) {
  testing::TempBundle bundle;
  const std::string& dir = bundle.Directory();
  std::filesystem::create_directory(dir + "/VIDEO.bin");
  bundle.Write("EEPROM.bin", "");
  ASSERT_EQ(::mkfifo((dir + "/VIDEOBLE.bin").c_str(), 0600), 0);
  std::ofstream(dir + "/LARGE.bin").close();
  std::filesystem::resize_file(dir + "/LARGE.bin", ResourceImageProvider::kMaxImageBytes + 1);
  bundle.Write("SHA256SUMS", ImageManifest::Line("LISTED.bin", ToBytes("gone")));
  const struct {
    const char* name;
    std::string error;
  } cases[] = {
      {"VIDEO",
       "Unable to read firmware image " + dir + "/VIDEO.bin: a directory, not a regular file."},
      {"VIDEOBLE",
       "Unable to read firmware image " + dir + "/VIDEOBLE.bin: a FIFO, not a regular file."},
      {"LARGE", "Unable to read firmware image " + dir +
                    "/LARGE.bin: larger than the 67108864 bytes allowed."},
      {"EEPROM", "Firmware image " + dir + "/EEPROM.bin is empty."},
      {"MISSING", ""},  // no image at all: nothing to name
      {"LISTED", "Firmware image " + dir +
                     "/LISTED.bin is listed in the bundle's SHA256SUMS "
                     "but missing."},
  };
  for (const auto& c : cases) {
    ResourceImageProvider provider(c.name);
    EXPECT_FALSE(provider.Open()) << c.name;
    EXPECT_FALSE(provider.IsOpen()) << c.name;
    EXPECT_EQ(provider.GetOpenError(), c.error) << c.name;
  }
  bundle.Write("MISSING.bin", "now here");
  ResourceImageProvider provider("MISSING");
  EXPECT_TRUE(provider.Open());
  EXPECT_EQ(provider.GetOpenError(), "");
}

TEST(ResourceImageProvider, TheBundlesManifestVouchesForItsImages) {
  const std::string image = "AIT842" + std::string(65530, 'v');
  const std::string truncated = image.substr(0, 1000);
  const std::string otherBytes = "AIT842" + std::string(65530, 'w');
  const std::string digest = util::Sha256::Hex(ToBytes(image));
  const std::string truncatedDigest = util::Sha256::Hex(ToBytes(truncated));
  const std::string otherDigest = util::Sha256::Hex(ToBytes(otherBytes));
  const std::string listed = ImageManifest::Line("VIDEO.bin", ToBytes(image));
  const struct {
    const char* name;
    std::optional<std::string> manifest;  // none: the bundle has no SHA256SUMS
    std::string file;
    bool vouched;
    std::string note;  // "PATH" stands for the image's path
  } cases[] = {
      {"no manifest", std::nullopt, image, true, ""},
      {"listed and equal", listed, image, true, ""},
      {"truncated", listed, truncated, false,
       "Firmware image PATH does not match the bundle's SHA256SUMS: expected SHA-256 " + digest +
           " (65536 bytes), found SHA-256 " + truncatedDigest + " (1000 bytes); it is not sent."},
      {"same size, other bytes", listed, otherBytes, false,
       "Firmware image PATH does not match the bundle's SHA256SUMS: expected SHA-256 " + digest +
           " (65536 bytes), found SHA-256 " + otherDigest + " (65536 bytes); it is not sent."},
      // Once there is a manifest, it speaks for every image: one it leaves out is refused, and
      // a manifest without entries vouches for nothing.
      {"not listed", ImageManifest::Line("EEPROM.bin", ToBytes("x")), image, false,
       "Firmware image PATH is not listed in the bundle's SHA256SUMS; it is not sent."},
      {"empty manifest", "", image, false,
       "Firmware image PATH is not listed in the bundle's SHA256SUMS; it is not sent."},
      {"comments only", "# images of release 1.5\n\n# " + listed, image, false,
       "Firmware image PATH is not listed in the bundle's SHA256SUMS; it is not sent."},
      {"malformed", listed + "garbage\n", image, false,
       "Firmware image PATH is not sent: the bundle's SHA256SUMS is malformed (line 2: expected 64 "
       "lower-case hex digits and two spaces)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempBundle bundle;
    const std::string path = bundle.Write("VIDEO.bin", c.file);
    if (c.manifest) bundle.Write("SHA256SUMS", *c.manifest);
    EXPECT_EQ(ResourceImageProvider::BundleHasManifest(), c.manifest.has_value());
    ResourceImageProvider provider("VIDEO");
    ASSERT_TRUE(provider.Open());
    // The manifest is read with the image: a change afterwards does not count for these bytes.
    bundle.Write("SHA256SUMS", "changed later\n");
    std::string note = "stale";
    EXPECT_EQ(provider.VouchFor(provider.GetContents(), note), c.vouched);
    std::string expected = c.note;
    if (const auto at = expected.find("PATH"); at != std::string::npos) {
      expected.replace(at, 4, path);
    }
    EXPECT_EQ(note, expected);
  }
}

TEST(ResourceImageProvider, AManifestThatCannotBeReadVouchesForNothing) {
  testing::TempBundle bundle;
  const std::string path = bundle.Write("VIDEO.bin", "AIT842 image");
  // A directory under the manifest's name exists but cannot be read. That must count as a refusal,
  // not as a bundle without a manifest, which would be accepted.
  std::filesystem::create_directory(bundle.Directory() + "/SHA256SUMS");
  ResourceImageProvider provider("VIDEO");
  ASSERT_TRUE(provider.Open());
  std::string note;
  EXPECT_FALSE(provider.VouchFor(provider.GetContents(), note));
  EXPECT_EQ(note, "Firmware image " + path +
                      " is not sent: the bundle's SHA256SUMS cannot be read (a directory, not a "
                      "regular file).");
}

const char kFullPackage[] =
    "TableHub:-1.0.1\n"
    "VideoBuild:-2.0.15\n"
    "Tamrel_BLE:-3.1.4.7\n"
    "Tamrel_EEPROM:-4.2\n"
    "TVHub:-5.0\n"
    "Audio:-6.1\n"
    "MicPod:-7.2\n"
    "Splitter:-8.3\n"
    "TX_USBH:9.4\n"
    "RX_USBH:10.5\n";

const char kFullSummary[] =
    "tablehub1.0.1>video2.0.15>videoble3.7>eeprom4.2>tvhub5.0>tvhubble6.1>micpod7.2>splitter8.3>"
    "tablehub_valens9.4>tvhub_valens10.5>";

// The mandatory markers with fixed versions, followed by whatever a case appends.
std::string MandatoryMarkersAnd(const std::string& tail, const std::string& video = "2.0.15\n") {
  // The video argument brings its own line end, so a case can choose how the version stops; the
  // later markers follow directly after it.
  return "TableHub:-1.0\nVideoBuild:-" + video +
         "Tamrel_BLE:-3.1\nTamrel_EEPROM:-4\nTVHub:-5\nAudio:-6\nMicPod:-7\nSplitter:-8\n" + tail;
}

const char kMandatorySummary[] =
    "tablehub1.0>video2.0.15>videoble3.1>eeprom4>tvhub5>tvhubble6>micpod7>splitter8>";

TEST(ResourceImageProviderVersion, SummarisesEveryComponent) {
  const ResourceImageProvider provider("VIDEO");
  EXPECT_EQ(provider.GetImageVersion(ToBytes(kFullPackage)), kFullSummary);
}

// Digits and dots are kept, an underscore becomes a dot, a line end or a capital B stops the scan,
// and other characters are skipped. So "v 1.2-rc3 Build 7" collects 1.2, passes over "-rc", adds
// the 3 and stops at the B, giving 1.23.
TEST(ResourceImageProviderVersion, ExtractsVersionsByTheByteRules) {
  const struct {
    const char* afterVideoMarker;
    const char* version;
  } cases[] = {
      {"1_2_3B", "1.2.3"},
      {"x1.2.3\n", "1.2.3"},
      {"1.2.3\r\n", "1.2.3"},
      {"v 1.2-rc3 Build 7\n", "1.23"},
      {"123456789012345\n", "123456789012345"},  // 15 characters still fit
      {"\n", ""},
  };
  const ResourceImageProvider provider("VIDEO");
  for (const auto& c : cases) {
    const std::string summary =
        provider.GetImageVersion(ToBytes(MandatoryMarkersAnd("", c.afterVideoMarker)));
    // An empty mandatory version empties the whole summary, so there is no video entry to search
    // for.
    if (*c.version == '\0') {
      EXPECT_EQ(summary, "") << c.afterVideoMarker;
    } else {
      // Including the neighbouring ">video" and ">videoble" fixes both ends of the version; a
      // stray extra character would break the match.
      EXPECT_NE(summary.find(std::string(">video") + c.version + ">videoble"), std::string::npos)
          << c.afterVideoMarker << " gave " << summary;
    }
  }
}

TEST(ResourceImageProviderVersion, EmptySummaryWhenAMandatoryVersionIsMissing) {
  const ResourceImageProvider provider("VIDEO");
  const std::string cases[] = {
      "VideoBuild:-2.0.15\n",  // the table hub marker is missing
      "",
      MandatoryMarkersAnd("", "1234567890123456\n"),      // 16 characters
      MandatoryMarkersAnd("", "1.2.3.4.5.6.7.8.9.10\n"),  // grows past 16
      std::string(kFullPackage)
          .replace(std::string(kFullPackage).find("Splitter:-"), 10, "Splitter:"),
      ("TableHub:-1.0\nVideoBuild:-2\nTamrel_BLE:-3\nTamrel_EEPROM:-4\nTVHub:-5\nAudio:-6\n"
       "MicPod:-7\nSplitter:-"),  // marker at the very end: nothing follows it
  };
  for (const std::string& image : cases) {
    EXPECT_EQ(provider.GetImageVersion(ToBytes(image)), "") << image;
  }
}

TEST(ResourceImageProviderVersion, TheTwoLastEntriesMayBeEmpty) {
  const ResourceImageProvider provider("VIDEO");
  EXPECT_EQ(provider.GetImageVersion(ToBytes(MandatoryMarkersAnd(""))),
            std::string(kMandatorySummary) + "tablehub_valens>tvhub_valens>");
  // The markers stand in reverse order here, yet the summary keeps its fixed order. TX_USBH is
  // present without a version and gives the same bare entry as a missing marker.
  EXPECT_EQ(provider.GetImageVersion(ToBytes(MandatoryMarkersAnd("RX_USBH:0.7\nTX_USBH:\n"))),
            std::string(kMandatorySummary) + "tablehub_valens>tvhub_valens0.7>");
}

TEST(ResourceImageProviderVersion, UsesTheFirstOccurrenceAndIgnoresItsOwnImage) {
  testing::TempBundle bundle;
  bundle.Write("VIDEO.bin", kFullPackage);
  ResourceImageProvider provider("VIDEO");
  ASSERT_TRUE(provider.Open());
  // The second VideoBuild marker must lose to the first. The open VIDEO image holds 9.4 and 10.5
  // for the last two entries, so those numbers would appear if the provider read its own bytes
  // instead of the argument.
  const std::string image = MandatoryMarkersAnd("VideoBuild:-9.9.9\n");
  EXPECT_EQ(provider.GetImageVersion(ToBytes(image)),
            std::string(kMandatorySummary) + "tablehub_valens>tvhub_valens>");
}

TEST(ResourceImageProviderVersion, BinaryBytesAroundTheMarkersAreSkipped) {
  std::string image(4096, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 37) & 0xFF);
  // Bytes that would end or feed a version are kept away from the markers.
  for (char& c : image) {
    if (c == '\n' || c == '\r' || c == 'B' || c == '.' || c == '_' || (c >= '0' && c <= '9'))
      c = '\x80';
  }
  image = image + kFullPackage + image;
  const ResourceImageProvider provider("VIDEO");
  EXPECT_EQ(provider.GetImageVersion(ToBytes(image)), kFullSummary);
}

}  // namespace
}  // namespace zentrova::fwupdate
