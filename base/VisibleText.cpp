/*
 * Copies the text byte by byte, putting an escape in place of control bytes and backslashes and
 * looking one byte ahead for the UTF-8 form of a C1 control.
 */
#include "base/VisibleText.h"

#include <cstdio>

namespace zentrova::util {

std::string VisibleText(std::string_view text) {
  std::string visible;
  visible.reserve(text.size());
  char code[8];
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // U+0080..U+009F: 0xC2 followed by 0x80..0x9F (CSI is U+009B).
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        std::snprintf(code, sizeof code, "\\u%04x", next);
        visible += code;
        ++i;
        continue;
      }
    }
    switch (byte) {
      case '\\': visible += "\\\\"; continue;
      case '\n': visible += "\\n"; continue;
      case '\r': visible += "\\r"; continue;
      case '\t': visible += "\\t"; continue;
      default: break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      std::snprintf(code, sizeof code, "\\x%02x", byte);
      visible += code;
      continue;
    }
    visible += static_cast<char>(byte);
  }
  return visible;
}

}  // namespace zentrova::util
