#pragma once
// Lossless conversions between UTF-8 text and its wide (UTF-16) form. Bytes that are not valid
// UTF-8 travel as the lone surrogates U+DC80..U+DCFF and come back as the same bytes.
#include <string>

namespace zentrova::util {

std::u16string utf8_to_utf16(const std::string& text);
std::string utf16_to_utf8(const std::u16string& text);

}  // namespace zentrova::util
