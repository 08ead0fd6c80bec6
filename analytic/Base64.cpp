/*
 * Encodes bytes as base64 text: the loop turns full groups of three bytes into four characters,
 * and the code after it pads the one or two bytes left over.
 */
#include "analytic/Base64.h"

namespace zentrova::analytic {

std::string Base64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Rounds up to full groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Without the unsigned casts a byte of 0x80 or more could be sign-extended and overwrite its
    // neighbours' bits.
    const unsigned value = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
    text += kAlphabet[value >> 18 & 0x3F];
    text += kAlphabet[value >> 12 & 0x3F];
    text += kAlphabet[value >> 6 & 0x3F];
    text += kAlphabet[value & 0x3F];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return text;
  // "M" gives "TQ==" and "Ma" gives "TWE=".
  unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
  if (rest == 2) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
  text += kAlphabet[value >> 18 & 0x3F];
  text += kAlphabet[value >> 12 & 0x3F];
  text += rest == 2 ? kAlphabet[value >> 6 & 0x3F] : '=';
  text += '=';
  return text;
}

}  // namespace zentrova::analytic
