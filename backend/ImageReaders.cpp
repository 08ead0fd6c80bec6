#include "backend/ImageReaders.h"

#include <algorithm>
#include <vector>

#include "backend/EepromImage.h"

namespace zentrova::fwupdate::backend {

namespace {

std::string_view AsText(std::span<const unsigned char> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

ForeignImage RecogniseForeignBleImage(std::span<const unsigned char> image) {
  if (image.size() >= kVideoImageSignature.size() &&
      std::equal(kVideoImageSignature.begin(), kVideoImageSignature.end(), image.begin())) {
    return ForeignImage::VideoFirmware;
  }
  // Text of letters, digits and line breaks only, whose lines are all well-formed records.
  const auto lines = SplitBinaryIntoLines(image);
  if (!lines || lines->empty()) return ForeignImage::None;
  std::vector<S19Block> blocks;
  return ParseS19Image(image, blocks) ? ForeignImage::SRecordText : ForeignImage::None;
}

VersionMagicResult ReadVersionMagic(std::span<const unsigned char> image) {
  const std::string_view text = AsText(image);
  const std::size_t marker = text.find(kVersionMagicMarker);
  if (marker == std::string_view::npos) return {VersionMagicStatus::MarkerMissing, {}};

  const std::string_view rest = text.substr(marker + kVersionMagicMarker.size());
  // Without a '>' the find gives npos and substr keeps the rest of the image, so a marker followed
  // by 33 or more such bytes ends as TooLong.
  const std::string_view version = rest.substr(0, rest.find('>'));
  if (version.size() > kMaxVersionMagicLength) return {VersionMagicStatus::TooLong, {}};
  return {VersionMagicStatus::Found, std::string(version)};
}

std::optional<std::string> ReadBleImageVersion(std::span<const unsigned char> image) {
  if (image.size() <= kBleVersionMinorOffset) return std::nullopt;
  return std::to_string(image[kBleVersionMajorOffset]) + "." +
         std::to_string(image[kBleVersionMinorOffset]);
}

std::string VersionFromSummary(std::string_view summary, std::string_view key) {
  const std::size_t at = summary.find(key);
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + key.size();
  const std::size_t end = summary.find('>', start);
  if (end == std::string_view::npos) return {};
  return std::string(summary.substr(start, end - start));
}

}  // namespace zentrova::fwupdate::backend
