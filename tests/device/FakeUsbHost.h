/*
 * Simulates a USB host in memory. Add creates a device record that the test keeps and can alter
 * later, Open wraps the same record in a handle, and control requests on the handle go to the
 * record's Answer, which logs them before replying. Watch stores a single callback that Emit
 * calls, and ScopedHost makes a host the one the platform layer uses.
 */
#pragma once
// A USB host whose devices serve hand-made descriptors and record every control request, for
// faults the virtual camera never shows (malformed descriptors, failing reads, odd topologies).
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/UsbHost.h"
#include "tests/device/DescriptorBytes.h"

namespace zentrova::uvc::testing {

// What one attached device answers; shared by the host and every handle opened on it.
struct FakeDevice {
  platform::UsbDeviceInfo info;
  // Any value but success makes Open return null with this code as its error.
  std::uint32_t openResult = platform::usbresult::kSuccess;
  std::uint32_t openInterfaceResult = platform::usbresult::kSuccess;
  Bytes deviceDescriptor;
  std::vector<Bytes> configurations;
  // GET_DESCRIPTOR reads (wValue, wLength) that fail with a transfer error.
  std::set<std::pair<std::uint16_t, std::uint16_t>> failingReads;
  // Class requests; by default every one succeeds and moves nothing.
  std::function<std::uint32_t(const platform::ControlSetup&, std::uint8_t*, std::uint16_t&)> classRequest;

  // Counts refused attempts too, since Open increments it before looking at openResult.
  int opens = 0;
  std::vector<platform::ControlSetup> requests;
  std::vector<Bytes> sentData;  // host-to-device payloads, in order

  std::uint32_t Answer(const platform::ControlSetup& setup, std::uint8_t* data, std::uint16_t& transferred) {
    requests.push_back(setup);
    // Bit 7 of bmRequestType gives the direction, and clear means host to device. A request of
    // type 0x21 with wLength 3 stores three bytes, while one of type 0xA1 stores none.
    if ((setup.bmRequestType & 0x80) == 0 && setup.wLength > 0) sentData.emplace_back(data, data + setup.wLength);
    // Standard GET_DESCRIPTOR requests are answered here and never reach classRequest.
    if (setup.bmRequestType == 0x80 && setup.bRequest == 6) return Descriptor(setup, data, transferred);
    if (classRequest) return classRequest(setup, data, transferred);
    // Reports the full length as transferred but leaves the buffer as the caller filled it.
    transferred = setup.wLength;
    return platform::usbresult::kSuccess;
  }

  std::uint32_t Descriptor(const platform::ControlSetup& setup, std::uint8_t* data, std::uint16_t& transferred) {
    // Keyed on value and length together, so {0x0200, 9} fails the 9-byte header read of the first
    // configuration while a longer read of it still works.
    if (failingReads.count({setup.wValue, setup.wLength}) != 0) return platform::usbresult::kPipeStalled;
    const Bytes* source = nullptr;
    if (setup.wValue == 0x0100) source = &deviceDescriptor;
    // The high byte of wValue is the descriptor type and the low byte the index, so 0x0201 selects
    // the second configuration.
    const std::size_t index = setup.wValue & 0xFF;
    if ((setup.wValue >> 8) == 2 && index < configurations.size()) source = &configurations[index];
    if (source == nullptr) return platform::usbresult::kPipeStalled;
    // A request for 9 bytes of a 45-byte configuration gets 9, and a request for 255 gets 45, as a
    // short transfer.
    transferred = static_cast<std::uint16_t>(std::min<std::size_t>(setup.wLength, source->size()));
    std::memcpy(data, source->data(), transferred);
    return platform::usbresult::kSuccess;
  }
};

class FakeUsbHost : public platform::IUsbHost {
 public:
  std::shared_ptr<FakeDevice> Add(platform::UsbDeviceInfo info, Bytes deviceDescriptor = {},
                                  std::vector<Bytes> configurations = {}) {
    auto device = std::make_shared<FakeDevice>();
    // Open finds devices by this id, so it has to be unique, otherwise the device added first
    // answers. The first device added without one becomes "fake0".
    if (info.instanceId.empty()) info.instanceId = "fake" + std::to_string(devices_.size());
    device->info = std::move(info);
    device->deviceDescriptor = std::move(deviceDescriptor);
    device->configurations = std::move(configurations);
    devices_.push_back(device);
    return device;
  }

  void SetPowerSources(std::vector<platform::PowerSource> sources) { powerSources_ = std::move(sources); }

  // Calls the watch callback as the host's watch thread would.
  void Emit(const platform::UsbEvent& event) {
    // Holding the lock during the callback means that none is still running once a watch's
    // destructor has returned. In turn, the callback must not destroy its watch or call Watching,
    // because std::mutex is not recursive.
    std::lock_guard<std::mutex> lock(watchMutex_);
    if (watchCallback_) watchCallback_(event);
  }
  bool Watching() {
    std::lock_guard<std::mutex> lock(watchMutex_);
    return static_cast<bool>(watchCallback_);
  }

  std::vector<platform::UsbDeviceInfo> Enumerate() override {
    std::vector<platform::UsbDeviceInfo> infos;
    for (const auto& device : devices_) infos.push_back(device->info);
    return infos;
  }

  std::unique_ptr<platform::IUsbDevice> Open(const platform::UsbDeviceInfo& info, std::uint32_t& error) override {
    for (const auto& device : devices_) {
      if (device->info.instanceId != info.instanceId) continue;
      ++device->opens;
      if (device->openResult != platform::usbresult::kSuccess) {
        error = device->openResult;
        return nullptr;
      }
      return std::make_unique<Handle>(device);
    }
    // Reached when no device has the id. On a successful open, error is left untouched.
    error = platform::usbresult::kNoDevice;
    return nullptr;
  }

  std::vector<std::uint8_t> ReadDescriptors(const platform::UsbDeviceInfo&) override { return {}; }

  std::unique_ptr<platform::IUsbWatch> Watch(std::function<void(const platform::UsbEvent&)> callback) override {
    std::lock_guard<std::mutex> lock(watchMutex_);
    // There is one slot: a second Watch replaces the first callback, and destroying either handle
    // clears it.
    watchCallback_ = std::move(callback);
    return std::make_unique<WatchHandle>(this);
  }

  std::vector<platform::PowerSource> PowerSources() override { return powerSources_; }

 private:
  struct Handle : platform::IUsbDevice {
    explicit Handle(std::shared_ptr<FakeDevice> device) : device(std::move(device)) {}
    std::uint32_t OpenInterface(std::uint8_t cls, std::uint8_t subClass, std::uint8_t& number) override {
      // The one interface offered is video control (class 14, subclass 1), always as number 0. The
      // number is written even when openInterfaceResult is a failure.
      if (cls != 14 || subClass != 1) return platform::usbresult::kNotFound;
      number = 0;
      return device->openInterfaceResult;
    }
    std::uint32_t ControlRequest(const platform::ControlSetup& setup, std::uint8_t* data,
                                 std::uint16_t& transferred) override {
      return device->Answer(setup, data, transferred);
    }
    std::shared_ptr<FakeDevice> device;
  };

  struct WatchHandle : platform::IUsbWatch {
    explicit WatchHandle(FakeUsbHost* host) : host(host) {}
    ~WatchHandle() override {
      std::lock_guard<std::mutex> lock(host->watchMutex_);
      host->watchCallback_ = nullptr;
    }
    // Not owned: the host must outlive the watch, whose destructor locks the host's mutex.
    FakeUsbHost* host;
  };

  std::vector<std::shared_ptr<FakeDevice>> devices_;
  std::vector<platform::PowerSource> powerSources_;
  // Guards the callback alone. Devices and power sources are read without a lock, so set them up
  // before other threads use the host.
  std::mutex watchMutex_;
  std::function<void(const platform::UsbEvent&)> watchCallback_;
};

// Installs a host for the lifetime of the object.
class ScopedHost {
 public:
  explicit ScopedHost(std::shared_ptr<platform::IUsbHost> host) { platform::SetHost(std::move(host)); }
  // Sets null rather than the host installed before, so a nested ScopedHost does not bring back
  // the outer one.
  ~ScopedHost() { platform::SetHost(nullptr); }
  ScopedHost(const ScopedHost&) = delete;
  ScopedHost& operator=(const ScopedHost&) = delete;
};

}  // namespace zentrova::uvc::testing
