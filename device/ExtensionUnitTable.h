#pragma once
// The extension units a camera's VideoControl interface declares, in descriptor order.
#include <cstdint>

namespace zentrova::uvc {

struct ExtensionUnitTable {
  // Only `guidText` limits how many units are kept; the other arrays are larger.
  static constexpr int kMaxUnits = 30;

  std::uint8_t guidBytes[40][16];  // canonical (big-endian) UUID bytes of guidExtensionCode
  char guidText[30][40];           // lower-case 8-4-4-4-12 text, zero-terminated
  std::uint8_t unitId[40];         // bUnitID
  std::int32_t count;              // units recorded
  std::uint8_t numControls[40];    // bNumControls
  std::uint8_t controlSize[40];    // bControlSize
  std::int32_t controls[40][10];   // bmControls, one byte per element
};

}  // namespace zentrova::uvc
