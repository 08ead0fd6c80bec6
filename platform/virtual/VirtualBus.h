#pragma once
// The virtual USB bus of a scenario file: the devices it lists, with real cameras among them.
#include <memory>
#include <string>

#include "platform/UsbHost.h"

namespace zentrova::platform::virtualbus {

class VirtualBus : public IUsbHost {
 public:
  // Reads the scenario file; nullptr and one line in `error` (naming the file and the fault)
  // when it is not usable.
  static std::shared_ptr<VirtualBus> Load(const std::string& path, std::string& error);
  ~VirtualBus() override;

  // The factor the scenario puts on every wait of the updater (0 = no waiting).
  double TimeScale() const;

  std::vector<UsbDeviceInfo> Enumerate() override;
  std::unique_ptr<IUsbDevice> Open(const UsbDeviceInfo& device, std::uint32_t& error) override;
  std::vector<std::uint8_t> ReadDescriptors(const UsbDeviceInfo& device) override;
  std::unique_ptr<IUsbWatch> Watch(std::function<void(const UsbEvent&)> callback) override;
  std::vector<PowerSource> PowerSources() override;

 private:
  VirtualBus();
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace zentrova::platform::virtualbus
