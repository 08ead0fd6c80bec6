/*
 * Serves USB calls from in-memory devices that tests set up and inspect afterwards. Add returns
 * the same FakeDevice that Open wraps in a handle, so a test can change answers or read the
 * recorded requests while the handle is in use. Control requests pass through Answer, which logs
 * them and then picks the stored descriptors, the test's own function or a default success. Watch
 * stores a callback that Emit calls directly, and destroying the returned handle clears it.
 */
#include "tests/platform/support/FakeUsbHost.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace zentrova::platform::testing {

std::uint32_t FakeDevice::Answer(const ControlSetup& setup, std::uint8_t* data,
                                 std::uint16_t& transferred) {
  requests.push_back(setup);
  // Bit 7 of bmRequestType is clear for host-to-device requests. The payload is copied because the
  // buffer belongs to the caller.
  if ((setup.bmRequestType & 0x80) == 0 && setup.wLength > 0)
    sentData.emplace_back(data, data + setup.wLength);
  // This is the standard GET_DESCRIPTOR request to the device; it never reaches classRequest.
  if (setup.bmRequestType == 0x80 && setup.bRequest == 6)
    return Descriptor(setup, data, transferred);
  if (classRequest) return classRequest(setup, data, transferred);
  // Reports the full length as transferred but leaves data untouched, so a read shows whatever the
  // caller's buffer held before.
  transferred = setup.wLength;
  return usbresult::kSuccess;
}

std::uint32_t FakeDevice::Descriptor(const ControlSetup& setup, std::uint8_t* data,
                                     std::uint16_t& transferred) {
  // Value and length must both match: with {0x0200, 9} listed, a 9-byte read of the first
  // configuration fails while a longer one still succeeds.
  if (failingReads.count({setup.wValue, setup.wLength}) != 0) return usbresult::kPipeStalled;
  const Bytes* source = nullptr;
  if (setup.wValue == 0x0100) source = &deviceDescriptor;
  const std::size_t index = setup.wValue & 0xFF;
  // The high byte is the descriptor type and the low byte the index, so 0x0201 selects
  // configurations[1]. An index past the end stalls.
  if ((setup.wValue >> 8) == 2 && index < configurations.size()) source = &configurations[index];
  if (source == nullptr) return usbresult::kPipeStalled;
  // The shorter of the two lengths wins: from a 32-byte configuration, a request for 9 bytes gets
  // 9 and one for 255 gets 32.
  transferred = static_cast<std::uint16_t>(std::min<std::size_t>(setup.wLength, source->size()));
  std::memcpy(data, source->data(), transferred);
  return usbresult::kSuccess;
}

// Shares ownership of the device, so an open handle remains usable after the host is gone.
class FakeUsbHost::Handle : public IUsbDevice {
 public:
  explicit Handle(std::shared_ptr<FakeDevice> device) : device_(std::move(device)) {}
  std::uint32_t OpenInterface(std::uint8_t cls, std::uint8_t subClass,
                              std::uint8_t& number) override {
    // Only class 14, subclass 1, the video control interface, can be opened. The number is set to
    // 0 even when openInterfaceResult holds an error.
    if (cls != 14 || subClass != 1) return usbresult::kNotFound;
    number = 0;
    return device_->openInterfaceResult;
  }
  std::uint32_t ControlRequest(const ControlSetup& setup, std::uint8_t* data,
                               std::uint16_t& transferred) override {
    return device_->Answer(setup, data, transferred);
  }

 private:
  std::shared_ptr<FakeDevice> device_;
};

// Holds a plain pointer, so the host must outlive it.
class FakeUsbHost::WatchHandle : public IUsbWatch {
 public:
  explicit WatchHandle(FakeUsbHost* host) : host_(host) {}
  ~WatchHandle() override {
    // Waits for an Emit in progress, after which no further call is made. The handle must not be
    // destroyed inside the callback, because Emit holds this mutex at that point.
    std::lock_guard<std::mutex> lock(host_->watchMutex_);
    host_->watchCallback_ = nullptr;
  }

 private:
  FakeUsbHost* host_;
};

std::shared_ptr<FakeDevice> FakeUsbHost::Add(UsbDeviceInfo info, FakeDevice::Bytes deviceDescriptor,
                                             std::vector<FakeDevice::Bytes> configurations) {
  auto device = std::make_shared<FakeDevice>();
  // The current device count makes the id: the first device becomes "fake0", the next "fake1". No
  // mutex covers devices_, so devices must not be added while another thread uses the list.
  if (info.instanceId.empty()) info.instanceId = "fake" + std::to_string(devices_.size());
  device->info = std::move(info);
  device->deviceDescriptor = std::move(deviceDescriptor);
  device->configurations = std::move(configurations);
  devices_.push_back(device);
  return device;
}

void FakeUsbHost::SetPowerSources(std::vector<PowerSource> sources) {
  std::lock_guard<std::mutex> lock(powerMutex_);
  powerSources_ = std::move(sources);
}

void FakeUsbHost::SetWriteFault(std::string fault) {
  std::lock_guard<std::mutex> lock(powerMutex_);
  writeFault_ = std::move(fault);
}

void FakeUsbHost::Emit(const UsbEvent& event) {
  std::lock_guard<std::mutex> lock(watchMutex_);
  // Runs on the calling thread with the mutex held, so the callback must not call Emit, Watch or
  // Watching. Without a watch the event is dropped.
  if (watchCallback_) watchCallback_(event);
}

bool FakeUsbHost::Watching() {
  std::lock_guard<std::mutex> lock(watchMutex_);
  return static_cast<bool>(watchCallback_);
}

std::vector<UsbDeviceInfo> FakeUsbHost::Enumerate() {
  std::vector<UsbDeviceInfo> infos;
  for (const auto& device : devices_) infos.push_back(device->info);
  return infos;
}

std::unique_ptr<IUsbDevice> FakeUsbHost::Open(const UsbDeviceInfo& info, std::uint32_t& error) {
  for (const auto& device : devices_) {
    if (device->info.instanceId != info.instanceId) continue;
    // Counts attempts, including those that openResult makes fail.
    ++device->opens;
    if (device->openResult != usbresult::kSuccess) {
      error = device->openResult;
      return nullptr;
    }
    return std::make_unique<Handle>(device);
  }
  error = usbresult::kNoDevice;
  return nullptr;
}

std::vector<std::uint8_t> FakeUsbHost::ReadDescriptors(const UsbDeviceInfo& info) {
  // As the kernel keeps them: the device descriptor, then every configuration.
  for (const auto& device : devices_) {
    if (device->info.instanceId != info.instanceId) continue;
    std::vector<std::uint8_t> bytes = device->deviceDescriptor;
    for (const auto& configuration : device->configurations) {
      bytes.insert(bytes.end(), configuration.begin(), configuration.end());
    }
    return bytes;
  }
  // An unknown instance id gives an empty result, not an error.
  return {};
}

std::unique_ptr<IUsbWatch> FakeUsbHost::Watch(std::function<void(const UsbEvent&)> callback) {
  std::lock_guard<std::mutex> lock(watchMutex_);
  // There is one slot, so a later Watch replaces the earlier callback.
  watchCallback_ = std::move(callback);
  return std::make_unique<WatchHandle>(this);
}

std::vector<PowerSource> FakeUsbHost::PowerSources() {
  std::lock_guard<std::mutex> lock(powerMutex_);
  return powerSources_;
}

std::string FakeUsbHost::FlushWrites() {
  std::lock_guard<std::mutex> lock(powerMutex_);
  // Returned as a copy and not cleared, so each flush reports the same fault until SetWriteFault
  // changes it.
  return writeFault_;
}

}  // namespace zentrova::platform::testing
