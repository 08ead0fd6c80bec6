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
  // Why the camera refused the last request it refused: its VideoControl interface's request
  // error code (UVC's VC_REQUEST_ERROR_CODE_CONTROL: 4 out of range, 0xFF unknown, ...).
  // A device that cannot tell fails, and the caller treats the refusal as unexplained.
  virtual util::Result GetRequestErrorCode(std::uint8_t& code) {
    (void)code;
    return util::Result(false);
  }
};

}  // namespace zentrova::uvc
