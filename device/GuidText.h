#pragma once
// 8-4-4-4-12 text of 16 canonical UUID bytes, the form the extension-unit lookups compare.
#include <array>
#include <cstdint>
#include <string>

namespace zentrova::util {

enum class HexCase { Lower, Upper };

constexpr std::size_t kGuidTextLength = 36;

// Writes the text and a terminating zero into `out`.
void FormatGuidText(const std::array<std::uint8_t, 16>& canonical, HexCase hexCase,
                    char (&out)[kGuidTextLength + 1]);
std::string FormatGuidText(const std::array<std::uint8_t, 16>& canonical, HexCase hexCase);

}  // namespace zentrova::util
