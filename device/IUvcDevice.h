#pragma once
// An opened UVC camera whose extension-unit controls are read and written by GUID and selector.
#include <cstdint>
#include <string>
#include <vector>

#include "base/Result.h"
#include "device/Guid.h"
#include "device/UsbId.h"

namespace zentrova::uvc {

class IUvcDevice {
 public:
  virtual ~IUvcDevice() = default;
  virtual util::UsbId GetUsbId() const = 0;
  virtual const std::string& GetDevicePath() const = 0;
  virtual const std::string& GetFriendlyName() const = 0;
  // On success `data` holds exactly the bytes the device returned (GET_LEN of the control).
  virtual util::Result GetXuControl(const util::guid& unit, std::uint8_t selector,
                                    std::vector<std::uint8_t>& data) = 0;
  virtual util::Result SetXuControl(const util::guid& unit, std::uint8_t selector,
                                    const std::vector<std::uint8_t>& data) = 0;
};

}  // namespace zentrova::uvc
