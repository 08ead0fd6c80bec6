#include "device/DeviceException.h"

#include <cstdio>
#include <utility>

namespace zentrova::util {

DeviceException::DeviceException(DeviceError error) : error_(std::move(error)) {
  char hex[9];
  std::snprintf(hex, sizeof(hex), "%X", static_cast<unsigned>(error_.code));
  text_ = error_.message;
  if (!text_.empty()) text_ += ": ";
  text_ += " (Error: 0x";
  text_ += hex;
  text_ += ")";
}

DeviceException::DeviceException(std::uint32_t code, std::string message)
    : DeviceException(DeviceError{code, std::move(message)}) {}

}  // namespace zentrova::util
