#pragma once
// The device layer's internal failure; never leaves the device layer.
#include <cstdint>
#include <exception>
#include <string>

#include "device/DeviceError.h"

namespace zentrova::util {

class DeviceException : public std::exception {
 public:
  explicit DeviceException(DeviceError error);
  DeviceException(std::uint32_t code, std::string message);

  const DeviceError& Error() const { return error_; }
  std::uint32_t Code() const { return error_.code; }
  // message + (": " when the message is not empty) + " (Error: 0x<upper hex>)"
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  DeviceError error_;
  std::string text_;
};

}  // namespace zentrova::util
