/*
 * Renders the error's low 32 bits as unpadded hex, at most eight digits.
 */
#include "base/Result.h"

#include <cstdio>

namespace zentrova::util {

std::string Result::ToString() const {
  char hex[9];
  std::snprintf(hex, sizeof(hex), "%X", static_cast<unsigned>(error_ & 0xFFFFFFFFu));
  return std::string(" (Error: 0x") + hex + ")";
}

}  // namespace zentrova::util
