#pragma once
// A failed platform or transfer step: its error number and the step's name.
#include <cstdint>
#include <string>

namespace zentrova::util {

struct DeviceError {
  std::uint32_t code = 0;
  std::string message;
};

}  // namespace zentrova::util
