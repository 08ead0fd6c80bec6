// Feeds arbitrary bytes to the main firmware's version reader: a found version is at most 32
// characters, holds no ">" and stands right after the first marker of the image.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "backend/ImageReaders.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace zentrova::fwupdate::backend;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const VersionMagicResult result = ReadVersionMagic(std::span<const unsigned char>(data, size));
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  const std::size_t marker = image.find(kVersionMagicMarker);
  switch (result.status) {
    case VersionMagicStatus::MarkerMissing:
      ZOVA_FUZZ_CHECK(marker == std::string_view::npos);
      ZOVA_FUZZ_CHECK(result.version.empty());
      break;
    case VersionMagicStatus::TooLong:
      ZOVA_FUZZ_CHECK(marker != std::string_view::npos);
      ZOVA_FUZZ_CHECK(size - marker - kVersionMagicMarker.size() > kMaxVersionMagicLength);
      break;
    case VersionMagicStatus::Found:
      ZOVA_FUZZ_CHECK(marker != std::string_view::npos);
      ZOVA_FUZZ_CHECK(result.version.size() <= kMaxVersionMagicLength);
      ZOVA_FUZZ_CHECK(result.version.find('>') == std::string::npos);
      ZOVA_FUZZ_CHECK(image.substr(marker + kVersionMagicMarker.size(), result.version.size()) == result.version);
      break;
  }
  return 0;
}
