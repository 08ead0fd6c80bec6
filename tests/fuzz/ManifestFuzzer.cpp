// Feeds arbitrary text to the bundle's image manifest reader: it accepts the text or names the
// line it refuses, and a manifest it accepts still takes a line made for another image, which
// then vouches for exactly that image's size and digest.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Sha256.h"
#include "core/ImageManifest.h"
#include "tests/fuzz/FuzzCheck.h"

using zentrova::fuzz::Check;
using zentrova::fwupdate::ImageManifest;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<ImageManifest> manifest = ImageManifest::Parse(text, error);
  if (!manifest) {
    Check(error.rfind("line ", 0) == 0);
    return 0;
  }
  const std::string name = "FUZZ-" + std::to_string(size) + ".bin";
  if (manifest->Find(name) != nullptr) return 0;
  const std::vector<unsigned char> image(data, data + size);
  std::string extended(text);
  if (!extended.empty() && extended.back() != '\n') extended += '\n';
  extended += ImageManifest::Line(name, image);
  const std::optional<ImageManifest> again = ImageManifest::Parse(extended, error);
  Check(again.has_value());
  const ImageManifest::Entry* entry = again->Find(name);
  Check(entry != nullptr);
  Check(entry->size == size);
  Check(entry->sha256 == zentrova::util::Sha256::Hex(image));
  return 0;
}
