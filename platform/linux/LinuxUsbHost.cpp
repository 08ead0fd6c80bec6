/*
 * Serves the host's USB queries by passing them to the udev readers. Listing, descriptor reads and
 * power sources share one udev context and take the mutex for the whole call. Opened devices and
 * hotplug watches create their own contexts, so they run without that lock.
 */
#include "platform/linux/LinuxUsbHost.h"

#include <mutex>

#include "platform/linux/LinuxUsbDevice.h"
#include "platform/linux/PowerSupplies.h"
#include "platform/linux/UdevHandles.h"
#include "platform/linux/UsbEnumeration.h"
#include "platform/linux/UsbHotplugWatch.h"

namespace zentrova::platform::linuxhost {

struct LinuxUsbHost::Impl {
  std::mutex mutex;  // a libudev context serves one thread at a time
  // May be null if udev can't be set up; the readers it is passed to check for that and return
  // nothing.
  UdevPtr context{udev_new()};
};

LinuxUsbHost::LinuxUsbHost() : impl_(std::make_unique<Impl>()) {}

LinuxUsbHost::~LinuxUsbHost() = default;

std::vector<UsbDeviceInfo> LinuxUsbHost::Enumerate() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return EnumerateUsbDevices(impl_->context.get());
}

std::unique_ptr<IUsbDevice> LinuxUsbHost::Open(const UsbDeviceInfo& device, std::uint32_t& error) {
  return LinuxUsbDevice::Open(device, error);
}

// A device that is gone, an unopenable file and a failed read all give an empty result, with no
// error code to tell them apart.
std::vector<std::uint8_t> LinuxUsbHost::ReadDescriptors(const UsbDeviceInfo& device) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  UdevDevicePtr found = FindUsbDevice(impl_->context.get(), device);
  if (!found) return {};
  const UniqueFd file = OpenDescriptorsFile(found.get());
  if (!file.Valid()) return {};
  int error = 0;
  return ReadWholeFile(file.Get(), error);
}

std::unique_ptr<IUsbWatch> LinuxUsbHost::Watch(std::function<void(const UsbEvent&)> callback) {
  return UsbHotplugWatch::Start(std::move(callback));
}

std::vector<PowerSource> LinuxUsbHost::PowerSources() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return ReadPowerSources(impl_->context.get());
}

}  // namespace zentrova::platform::linuxhost
