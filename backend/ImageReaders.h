#pragma once
// The version readers of the main firmware and second-MCU images, usable without a task.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zentrova::fwupdate::backend {

// Main firmware: the version text between "VERSIONMAGIC<" and the next ">" (or the image end).
enum class VersionMagicStatus {
  Found,          // `version` holds the text (possibly empty)
  MarkerMissing,  // no "VERSIONMAGIC<" in the image
  TooLong,        // more than kMaxVersionMagicLength characters before ">"
};

inline constexpr std::string_view kVersionMagicMarker = "VERSIONMAGIC<";
inline constexpr std::size_t kMaxVersionMagicLength = 32;

struct VersionMagicResult {
  VersionMagicStatus status = VersionMagicStatus::MarkerMissing;
  std::string version;
};

VersionMagicResult ReadVersionMagic(std::span<const unsigned char> image);

// The main firmware image starts with the camera chip's signature.
inline constexpr std::string_view kVideoImageSignature = "AIT842";

// The second-MCU format has no signature of its own; what it recognisably is not.
enum class ForeignImage {
  None,
  VideoFirmware,  // starts with kVideoImageSignature
  SRecordText,    // parses as S-record text, as the EEPROM image does
};
ForeignImage RecogniseForeignBleImage(std::span<const unsigned char> image);

// Second-MCU image: a 16-byte header (major at byte 8, minor at byte 12) before the payload.
inline constexpr std::size_t kBleHeaderSize = 16;
inline constexpr std::size_t kBleVersionMajorOffset = 8;
inline constexpr std::size_t kBleVersionMinorOffset = 12;

// "major.minor"; nothing when the image is too short to hold the minor byte.
std::optional<std::string> ReadBleImageVersion(std::span<const unsigned char> image);

// The text between the first `key` in a version summary and the next ">" after it; empty when
// either is missing.
std::string VersionFromSummary(std::string_view summary, std::string_view key);

}  // namespace zentrova::fwupdate::backend
