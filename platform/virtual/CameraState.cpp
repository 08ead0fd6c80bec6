#include "platform/virtual/CameraState.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

namespace zentrova::platform::virtualbus {

namespace {

// Exactly `count` decimal numbers joined by points, each at most `limits[i]`.
std::optional<std::vector<unsigned>> ParseDotted(const std::string& text,
                                                 const std::vector<unsigned>& limits) {
  std::vector<unsigned> numbers;
  const char* p = text.data();
  const char* end = p + text.size();
  for (std::size_t i = 0; i < limits.size(); ++i) {
    if (i > 0) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
    // Each number needs at least one digit, so "1..2" stops here. Leading zeros pass: "01.2" reads
    // as 1.2.
    if (p == end || *p < '0' || *p > '9') return std::nullopt;
    unsigned value = 0;
    const auto [next, error] = std::from_chars(p, end, value);
    // A number too large for unsigned comes back as an error, so the limit is not compared with a
    // wrapped value. 256 as a major number fails on its limit of 255.
    if (error != std::errc() || value > limits[i]) return std::nullopt;
    numbers.push_back(value);
    p = next;
  }
  // Text left over refuses the whole: "1.2.3" read as a BLE version ends at the second point.
  if (p != end) return std::nullopt;
  return numbers;
}

}  // namespace

std::vector<std::uint8_t> BuildEeprom(std::uint8_t major, std::uint8_t minor, std::uint8_t brand) {
  std::vector<std::uint8_t> bytes(kMinEepromSize, 0xFF);
  bytes[0x0000] = 0xAA;
  bytes[0x0001] = 0x55;
  bytes[0x000F] = minor;
  bytes[0x0010] = major;
  bytes[kEepromBrandAddress] = brand;
  return bytes;
}

const char* ChannelName(Channel channel) { return channel == Channel::Video ? "video" : "ble"; }

std::optional<VideoVersion> ParseVideoVersion(const std::string& text) {
  const auto numbers = ParseDotted(text, {0xFF, 0xFF, 0xFFFF});
  if (!numbers) return std::nullopt;
  return VideoVersion{static_cast<std::uint8_t>((*numbers)[0]),
                      static_cast<std::uint8_t>((*numbers)[1]),
                      static_cast<std::uint16_t>((*numbers)[2])};
}

std::optional<BleVersion> ParseBleVersion(const std::string& text) {
  const auto numbers = ParseDotted(text, {0xFF, 0xFFFF});
  if (!numbers) return std::nullopt;
  return BleVersion{static_cast<std::uint8_t>((*numbers)[0]),
                    static_cast<std::uint16_t>((*numbers)[1])};
}

std::string FormatVideoVersion(const VideoVersion& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.build);
}

std::string FormatBleVersion(const BleVersion& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor);
}

std::optional<std::string> FindVersionMarker(const std::vector<std::uint8_t>& bytes) {
  // No object to destroy at exit: an exit held for a running update still finds it.
  static constexpr std::string_view kMarker = "VERSIONMAGIC<";
  const auto at = std::search(bytes.begin(), bytes.end(), kMarker.begin(), kMarker.end());
  if (at == bytes.end()) return std::nullopt;
  std::string text;
  for (auto p = at + static_cast<std::ptrdiff_t>(kMarker.size()); p != bytes.end(); ++p) {
    if (*p == '>') return text;
    if (text.size() == 32) return std::nullopt;
    text.push_back(static_cast<char>(*p));
  }
  return std::nullopt;
}

}  // namespace zentrova::platform::virtualbus
