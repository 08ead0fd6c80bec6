/*
 * Parses GUID text into integer groups, compares GUIDs by their stored bytes, and converts the
 * groups to canonical byte order. The in-memory layout of the groups depends on the host, while
 * the result of to_GUID does not.
 */
#include "device/Guid.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace zentrova::util {

// The comparisons run memcmp over the whole object, so padding would let equal GUIDs compare as
// different.
static_assert(sizeof(guid) == 16, "guid must be exactly its 16 stored bytes");

guid::guid(const char* text) {
  // 32 hex digits and 4 hyphens make 36 characters.
  if (text == nullptr || std::strlen(text) != 36) {
    throw std::invalid_argument("Invalid GUID format (unexpected length)");
  }
  unsigned long first = 0;
  unsigned int second = 0;
  unsigned int third = 0;
  unsigned int bytes[8] = {};
  // Each target has the exact type its conversion writes; the values are narrowed into the members
  // afterwards.
  const int fields = std::sscanf(text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", &first,
                                 &second, &third, &bytes[0], &bytes[1], &bytes[2], &bytes[3],
                                 &bytes[4], &bytes[5], &bytes[6], &bytes[7]);
  // Three groups and eight single bytes give 11 conversions; sscanf stops at the first mismatch
  // and returns fewer.
  if (fields != 11) throw std::invalid_argument("Invalid GUID format (unable to parse)");
  data1 = static_cast<std::uint32_t>(first);
  data2 = static_cast<std::uint16_t>(second);
  data3 = static_cast<std::uint16_t>(third);
  for (int i = 0; i < 8; ++i) data4[i] = static_cast<std::uint8_t>(bytes[i]);
}

bool guid::operator==(const guid& other) const {
  return std::memcmp(this, &other, sizeof(guid)) == 0;
}

// Not numeric order: on a little-endian host data1 0x100 is stored as 00 01 00 00 and sorts before
// 1, stored as 01 00 00 00.
bool guid::operator<(const guid& other) const {
  return std::memcmp(this, &other, sizeof(guid)) < 0;
}

std::array<std::uint8_t, 16> to_GUID(const guid& value) {
  return {static_cast<std::uint8_t>(value.data1 >> 24),
          static_cast<std::uint8_t>(value.data1 >> 16),
          static_cast<std::uint8_t>(value.data1 >> 8),
          static_cast<std::uint8_t>(value.data1),
          static_cast<std::uint8_t>(value.data2 >> 8),
          static_cast<std::uint8_t>(value.data2),
          static_cast<std::uint8_t>(value.data3 >> 8),
          static_cast<std::uint8_t>(value.data3),
          value.data4[0],
          value.data4[1],
          value.data4[2],
          value.data4[3],
          value.data4[4],
          value.data4[5],
          value.data4[6],
          value.data4[7]};
}

}  // namespace zentrova::util
