#pragma once
// The host's real USB bus: libudev for devices and hotplug, uvcvideo for extension units.
#include <memory>

#include "platform/UsbHost.h"

namespace zentrova::platform::linuxhost {

class LinuxUsbHost : public IUsbHost {
 public:
  LinuxUsbHost();
  ~LinuxUsbHost() override;
  LinuxUsbHost(const LinuxUsbHost&) = delete;
  LinuxUsbHost& operator=(const LinuxUsbHost&) = delete;

  std::vector<UsbDeviceInfo> Enumerate() override;
  std::unique_ptr<IUsbDevice> Open(const UsbDeviceInfo& device, std::uint32_t& error) override;
  std::vector<std::uint8_t> ReadDescriptors(const UsbDeviceInfo& device) override;
  std::unique_ptr<IUsbWatch> Watch(std::function<void(const UsbEvent&)> callback) override;
  std::vector<PowerSource> PowerSources() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zentrova::platform::linuxhost
