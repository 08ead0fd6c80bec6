#pragma once
// The host's USB bus as the device layer sees it: enumeration, the parent chain, raw
// descriptors, control requests on the default pipe, and arrivals and removals.
// One implementation talks to Linux (platform/linux), one to the virtual bus (platform/virtual);
// the application's wiring chooses one.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::platform {

// Platform result codes of USB requests. The values are fixed numbers that the logs, the error
// texts and the recorded runs show, so they never change with the host underneath.
namespace usbresult {
constexpr std::uint32_t kSuccess = 0;
constexpr std::uint32_t kError = 0xE00002BC;     // general failure
constexpr std::uint32_t kNoDevice = 0xE00002C0;  // the device is gone
constexpr std::uint32_t kBadArgument = 0xE00002C2;
constexpr std::uint32_t kUnsupported = 0xE00002C7;
constexpr std::uint32_t kNotPermitted = 0xE00002E2;  // no access rights to the device node
constexpr std::uint32_t kNotFound = 0xE00002F0;      // no such interface / node
constexpr std::uint32_t kNotResponding = 0xE00002ED;
constexpr std::uint32_t kTimeout = 0xE00002D6;
constexpr std::uint32_t kPipeStalled = 0xE000404F;  // the device refused the request (STALL)
}  // namespace usbresult

// One ancestor in the USB topology, nearest first. Entries without a product id (a host
// controller, say) end the part of the chain that the parent rule searches.
struct UsbAncestor {
  std::optional<std::uint16_t> productId;
};

struct UsbDeviceInfo {
  std::string instanceId;  // unique for one attachment; a re-enumerated device gets a new one
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint16_t bcdDevice = 0;
  std::uint32_t locationId = 0;             // bus number in the top byte, then one nibble per port
  std::optional<std::string> serialNumber;  // "USB Serial Number"
  std::optional<std::string> productName;   // "USB Product Name"
  std::vector<UsbAncestor> ancestors;
};

struct ControlSetup {
  std::uint8_t bmRequestType = 0;
  std::uint8_t bRequest = 0;
  std::uint16_t wValue = 0;
  std::uint16_t wIndex = 0;
  std::uint16_t wLength = 0;
};

// An opened device. Dropping it releases the device.
class IUsbDevice {
 public:
  virtual ~IUsbDevice() = default;
  // Finds the first interface with this class and subclass and opens it for class requests.
  // Returns kSuccess and its number, kNotFound when the device has none, or the code of the
  // failure to open it.
  virtual std::uint32_t OpenInterface(std::uint8_t interfaceClass, std::uint8_t interfaceSubClass,
                                      std::uint8_t& interfaceNumber) = 0;
  // One control request on the default pipe. `data` holds wLength bytes: read for host to
  // device, filled for device to host. `transferred` gets the count actually moved.
  virtual std::uint32_t ControlRequest(const ControlSetup& setup, std::uint8_t* data,
                                       std::uint16_t& transferred) = 0;
};

struct UsbEvent {
  enum class Kind { Arrival, Removal };
  Kind kind = Kind::Arrival;
  UsbDeviceInfo device;
};

// Keeps a watch alive; destroying it stops the callbacks (and waits for a running one).
class IUsbWatch {
 public:
  virtual ~IUsbWatch() = default;
};

// One entry of the host's power sources as the power check reads them. The Linux host gives its
// batteries as one source and its adapters as another, "charging" meaning on line power
// (platform/linux/PowerSupplies.h).
struct PowerSource {
  int capacity = 0;       // "Current Capacity", percent
  bool charging = false;  // "Is Charging"
};

class IUsbHost {
 public:
  virtual ~IUsbHost() = default;
  // Attached devices in the platform's enumeration order.
  virtual std::vector<UsbDeviceInfo> Enumerate() = 0;
  // Opens an enumerated device; nullptr (and `error` set) when it cannot be opened.
  virtual std::unique_ptr<IUsbDevice> Open(const UsbDeviceInfo& device, std::uint32_t& error) = 0;
  // The device's raw descriptors: the device descriptor followed by its configuration
  // descriptors; empty when they cannot be read.
  virtual std::vector<std::uint8_t> ReadDescriptors(const UsbDeviceInfo& device) = 0;
  // Calls `callback` on an internal thread for every arrival and removal after this call.
  virtual std::unique_ptr<IUsbWatch> Watch(std::function<void(const UsbEvent&)> callback) = 0;
  // The host's power sources, in the platform's order.
  virtual std::vector<PowerSource> PowerSources() = 0;
  // Waits until the host has stored what its devices changed and says why that failed; empty
  // when it did not. Only a virtual bus stores anything (a camera's flash in its scenario file);
  // a real camera keeps its own.
  virtual std::string FlushWrites() { return {}; }
};

// The process's USB host, as the application's wiring (or a test) installed it. Returns nullptr
// and sets `error` when none is installed or the chosen one could not be made.
IUsbHost* Host(std::string* error = nullptr);
// Installs the process's host; nullptr, with the reason in `error`, stands for a host that could
// not be made.
void SetHost(std::shared_ptr<IUsbHost> host, std::string error = {});

}  // namespace zentrova::platform
