#pragma once
// One opened USB device of the host: descriptors from sysfs, extension-unit requests through
// the uvcvideo driver's UVCIOC_CTRL_QUERY on the camera's video node.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/UniqueFd.h"
#include "platform/UsbHost.h"
#include "platform/linux/UdevHandles.h"

namespace zentrova::platform::linuxhost {

class LinuxUsbDevice : public IUsbDevice {
 public:
  // Opens the device of this attachment; nullptr with `error` set when it is gone or its
  // descriptors cannot be read.
  static std::unique_ptr<LinuxUsbDevice> Open(const UsbDeviceInfo& info, std::uint32_t& error);
  LinuxUsbDevice(const LinuxUsbDevice&) = delete;
  LinuxUsbDevice& operator=(const LinuxUsbDevice&) = delete;

  // Opens the video node of the interface; uvcvideo must be bound to it, since only its nodes
  // carry extension-unit requests. No interface or no node gives kNotFound.
  std::uint32_t OpenInterface(std::uint8_t interfaceClass, std::uint8_t interfaceSubClass,
                              std::uint8_t& interfaceNumber) override;
  // Standard GET_DESCRIPTOR (device, configuration) and UVC class requests to the opened
  // interface; anything else is kUnsupported.
  std::uint32_t ControlRequest(const ControlSetup& setup, std::uint8_t* data,
                               std::uint16_t& transferred) override;

 private:
  LinuxUsbDevice(UdevPtr context, UdevDevicePtr device, UniqueFd descriptors);
  std::uint32_t AnswerDescriptorRequest(const ControlSetup& setup, std::uint8_t* data,
                                        std::uint16_t& transferred);
  std::uint32_t SendUvcRequest(const ControlSetup& setup, std::uint8_t* data,
                               std::uint16_t& transferred);
  std::uint32_t AnswerRequestErrorCode(const ControlSetup& setup, std::uint8_t* data,
                                       std::uint16_t& transferred);
  // One UVCIOC_CTRL_QUERY; returns 0 or the errno, which it keeps as the last query's.
  int Query(std::uint8_t unit, std::uint8_t selector, std::uint8_t query, std::uint16_t size,
            std::uint8_t* data);

  UdevPtr context_;
  UdevDevicePtr device_;
  UniqueFd descriptors_;
  UniqueFd videoNode_;
  std::optional<std::uint8_t> controlInterface_;
  int lastQueryError_ = 0;
};

}  // namespace zentrova::platform::linuxhost
