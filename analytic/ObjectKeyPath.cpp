/*
 * Builds the URL path by walking the key byte by byte: unreserved bytes and "/" are copied, and
 * the rest become "%" and two hex digits.
 */
#include "analytic/ObjectKeyPath.h"

namespace zentrova::analytic {
namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string ObjectKeyPath(std::string_view key) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string path = "/";
  // Worst case: three output characters per byte, plus the leading slash.
  path.reserve(key.size() * 3 + 1);
  for (const char ch : key) {
    // Unsigned, so that the shift below gives an index from 0 to 15.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '/' || IsUnreserved(c)) {
      path += ch;
    } else {
      path += '%';
      path += kHex[c >> 4];
      path += kHex[c & 0xF];
    }
  }
  return path;
}

}  // namespace zentrova::analytic
