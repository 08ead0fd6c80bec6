#pragma once
// An opened camera whose extension units are reached through the UVC control requests.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/IUvcDevice.h"

namespace zentrova::uvc {

class CameraPin;

class UvcCamera : public IUvcDevice {
 public:
  // The first camera with these ids that the parent rule accepts; nullptr when none. Never throws.
  static std::unique_ptr<UvcCamera> FindDeviceWithParent(
      const util::UsbId& id, std::vector<std::uint16_t> parentProductIds);
  // The same for the camera `pin` names (pinning the first accepted one when it names none);
  // `multipleDevices` tells whether more than one camera is attached that the rule accepts.
  static std::unique_ptr<UvcCamera> FindPinnedDevice(const util::UsbId& id,
                                                     std::vector<std::uint16_t> parentProductIds,
                                                     CameraPin& pin, bool& multipleDevices);

  UvcCamera();
  ~UvcCamera() override;
  UvcCamera(const UvcCamera&) = delete;
  UvcCamera& operator=(const UvcCamera&) = delete;

  util::UsbId GetUsbId() const override;
  // The device's "USB Serial Number" (empty when it has none).
  const std::string& GetDevicePath() const override;
  // The device's "USB Product Name".
  const std::string& GetFriendlyName() const override;
  util::Result GetXuControl(const util::guid& unit, std::uint8_t selector,
                            std::vector<std::uint8_t>& data) override;
  util::Result SetXuControl(const util::guid& unit, std::uint8_t selector,
                            const std::vector<std::uint8_t>& data) override;
  util::Result GetRequestErrorCode(std::uint8_t& code) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zentrova::uvc
