/*
 * Renders canonical bytes as hyphenated hex; the string overload formats through the array one, so
 * both give the same text.
 */
#include "device/GuidText.h"

namespace zentrova::util {

void FormatGuidText(const std::array<std::uint8_t, 16>& canonical, HexCase hexCase,
                    char (&out)[kGuidTextLength + 1]) {
  const char* digits = hexCase == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::size_t at = 0;
  for (std::size_t i = 0; i < canonical.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 split the digits into groups of 8, 4, 4, 4 and 12.
    if (i == 4 || i == 6 || i == 8 || i == 10) out[at++] = '-';
    out[at++] = digits[canonical[i] >> 4];
    out[at++] = digits[canonical[i] & 0x0F];
  }
  out[at] = '\0';
}

std::string FormatGuidText(const std::array<std::uint8_t, 16>& canonical, HexCase hexCase) {
  char text[kGuidTextLength + 1];
  FormatGuidText(canonical, hexCase, text);
  return text;
}

}  // namespace zentrova::util
