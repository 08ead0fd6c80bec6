// Feeds arbitrary bytes to the main firmware's version reader: a found version is at most 32
// characters, holds no ">" and stands right after the first marker of the image.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "backend/ImageReaders.h"
#include "tests/fuzz/FuzzCheck.h"

using zentrova::fuzz::Check;

using namespace zentrova::fwupdate::backend;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const VersionMagicResult result = ReadVersionMagic(std::span<const unsigned char>(data, size));
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  const std::size_t marker = image.find(kVersionMagicMarker);
  switch (result.status) {
    case VersionMagicStatus::MarkerMissing:
      Check(marker == std::string_view::npos);
      Check(result.version.empty());
      break;
    case VersionMagicStatus::TooLong:
      Check(marker != std::string_view::npos);
      Check(size - marker - kVersionMagicMarker.size() > kMaxVersionMagicLength);
      break;
    case VersionMagicStatus::Found:
      Check(marker != std::string_view::npos);
      Check(result.version.size() <= kMaxVersionMagicLength);
      Check(result.version.find('>') == std::string::npos);
      Check(image.substr(marker + kVersionMagicMarker.size(), result.version.size()) ==
            result.version);
      break;
  }
  return 0;
}
