// The camera digests a download as it arrives; whatever the chunking, it must see what the whole
// byte sequence holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Sha256.h"
#include "platform/virtual/CameraState.h"
#include "platform/virtual/DownloadDigest.h"

namespace zentrova::platform::virtualbus {
namespace {

// Feeds each byte string to a DownloadDigest piece by piece and compares its size, signature flag,
// version marker and hash with values worked out from the complete buffer. The strings come from
// the instantiation at the end, and small chunks split the signature and the marker across several
// Add calls.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The name becomes the test's suffix, so it must be unique and made of letters and digits. The
// bytes are a std::string because one case holds NULs.
struct DigestCase {
  const char* name;
  std::string bytes;
};

class DownloadDigestTest : public ::testing::TestWithParam<DigestCase> {};

// Each case is added in chunks of 1, 3, 13 and 32 bytes and must agree with the whole-buffer
// readers the camera used before.
TEST_P(DownloadDigestTest, AgreesWithTheWholeDownloadInEveryChunking) {
  const std::vector<std::uint8_t> whole = Bytes(GetParam().bytes);
  for (std::size_t chunk : {1u, 3u, 13u, 32u}) {
    // A new digest for each chunk size, as it carries state between Add calls.
    DownloadDigest digest;
    for (std::size_t at = 0; at < whole.size(); at += chunk) {
      // The last chunk may be shorter: "AIT84" in threes is added as 3 and then 2 bytes. An empty
      // download makes no Add call.
      digest.Add(whole.data() + at, std::min(chunk, whole.size() - at));
    }
    SCOPED_TRACE(chunk);
    EXPECT_EQ(digest.Size(), whole.size());
    EXPECT_EQ(digest.Signed(), GetParam().bytes.rfind("AIT842", 0) == 0);
    EXPECT_EQ(digest.VersionMarker(), FindVersionMarker(whole));
    EXPECT_EQ(digest.HexDigest(), util::Sha256::Hex(whole));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Downloads, DownloadDigestTest,
    ::testing::Values(DigestCase{"Empty", ""}, DigestCase{"SignatureOnly", "AIT842"},
                      DigestCase{"AlmostSigned", "AIT84"},
                      DigestCase{"Marker", "AIT842....VERSIONMAGIC<2.3.159>...."},
                      DigestCase{"MarkerAfterAFalseStart", "VERSIONMAVERSIONMAGIC<1.2.3>"},
                      DigestCase{"RepeatedFirstLetter", "VVERSIONMAGIC<4.5>"},
                      DigestCase{"OnlyTheFirstMarkerCounts",
                                 "VERSIONMAGIC<" + std::string(33, '7') + ">VERSIONMAGIC<1.0>"},
                      DigestCase{"ThirtyTwoCharacters",
                                 "VERSIONMAGIC<" + std::string(32, '1') + ">"},
                      DigestCase{"UnterminatedMarker", "AIT842VERSIONMAGIC<2.3"},
                      DigestCase{"MarkerAtTheEnd", "AIT842VERSIONMAGIC<"},
                      DigestCase{"ZeroPadding",
                                 std::string("AIT842VERSIONMAGIC<9.9.9>") + std::string(39, '\0')}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace zentrova::platform::virtualbus
