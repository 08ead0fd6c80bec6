#pragma once
// A USB host whose devices serve hand-made descriptors and record every control request, with
// power sources a test chooses: for faults the virtual camera never shows (malformed
// descriptors, failing reads, odd topologies) and for hosts without any device.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/UsbHost.h"

namespace zentrova::platform::testing {

// What one attached device answers; shared by the host and every handle opened on it.
struct FakeDevice {
  using Bytes = std::vector<std::uint8_t>;

  UsbDeviceInfo info;
  std::uint32_t openResult = usbresult::kSuccess;
  std::uint32_t openInterfaceResult = usbresult::kSuccess;
  Bytes deviceDescriptor;
  std::vector<Bytes> configurations;
  // GET_DESCRIPTOR reads (wValue, wLength) that fail with a transfer error.
  std::set<std::pair<std::uint16_t, std::uint16_t>> failingReads;
  // Class requests; by default every one succeeds and moves nothing.
  std::function<std::uint32_t(const ControlSetup&, std::uint8_t*, std::uint16_t&)> classRequest;

  int opens = 0;
  std::vector<ControlSetup> requests;
  std::vector<Bytes> sentData;  // host-to-device payloads, in order

  std::uint32_t Answer(const ControlSetup& setup, std::uint8_t* data, std::uint16_t& transferred);

 private:
  std::uint32_t Descriptor(const ControlSetup& setup, std::uint8_t* data,
                           std::uint16_t& transferred);
};

class FakeUsbHost : public IUsbHost {
 public:
  // Attaches a device; an empty instance id is made unique.
  std::shared_ptr<FakeDevice> Add(UsbDeviceInfo info, FakeDevice::Bytes deviceDescriptor = {},
                                  std::vector<FakeDevice::Bytes> configurations = {});
  void SetPowerSources(std::vector<PowerSource> sources);
  // What FlushWrites reports from now on (a virtual bus that cannot save its file).
  void SetWriteFault(std::string fault);

  // Calls the watch callback as the host's watch thread would.
  void Emit(const UsbEvent& event);
  bool Watching();

  std::vector<UsbDeviceInfo> Enumerate() override;
  std::unique_ptr<IUsbDevice> Open(const UsbDeviceInfo& info, std::uint32_t& error) override;
  // The device descriptor followed by the configurations.
  std::vector<std::uint8_t> ReadDescriptors(const UsbDeviceInfo& info) override;
  std::unique_ptr<IUsbWatch> Watch(std::function<void(const UsbEvent&)> callback) override;
  std::vector<PowerSource> PowerSources() override;
  std::string FlushWrites() override;

 private:
  class Handle;
  class WatchHandle;

  std::vector<std::shared_ptr<FakeDevice>> devices_;
  std::mutex powerMutex_;  // the controller asks for power sources from its own threads
  std::vector<PowerSource> powerSources_;
  std::string writeFault_;  // under powerMutex_
  std::mutex watchMutex_;
  std::function<void(const UsbEvent&)> watchCallback_;
};

}  // namespace zentrova::platform::testing
