#pragma once
// A 16-byte GUID with its three integer groups in host byte order.
#include <array>
#include <cstdint>

namespace zentrova::util {

struct guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::uint8_t data4[8] = {};

  guid() = default;
  // Parses 8-4-4-4-12 text (either case). Throws std::invalid_argument
  // "Invalid GUID format (unexpected length)" or "Invalid GUID format (unable to parse)".
  explicit guid(const char* text);

  bool operator==(const guid& other) const;
  // Byte order of the stored 16 bytes, as memcmp orders them.
  bool operator<(const guid& other) const;
};

// The 16 canonical UUID bytes (integer groups big-endian), the order the text is written in.
std::array<std::uint8_t, 16> to_GUID(const guid& value);

}  // namespace zentrova::util
