#pragma once
// The standard (chapter 9) requests of a virtual USB device: descriptors, status, features,
// configuration and alternate settings. Class requests are left to the device model.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/UsbHost.h"

namespace zentrova::platform::virtualbus {

// Fields of a device descriptor that differ between the virtual devices.
struct DeviceDescriptorFields {
  std::uint8_t deviceClass = 0;
  std::uint8_t deviceSubClass = 0;
  std::uint8_t deviceProtocol = 0;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint16_t bcdDevice = 0;
  std::optional<std::string> manufacturer;
  std::optional<std::string> product;
  std::optional<std::string> serial;
};

// Appends little-endian values to a descriptor under construction.
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value);
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value);

class StandardDevice {
 public:
  // `configuration` is the whole configuration descriptor (wTotalLength bytes).
  StandardDevice(const DeviceDescriptorFields& fields, std::vector<std::uint8_t> configuration);

  // A hub (class 9, one interface with its status endpoint) or another device of the maker
  // (one vendor-specific interface); neither answers anything but standard requests.
  static StandardDevice Plain(const DeviceDescriptorFields& fields, bool hub);

  // The answer to a standard request, or nothing when `setup` is not one (class or vendor).
  std::optional<std::uint32_t> Handle(const ControlSetup& setup, std::uint8_t* data,
                                      std::uint16_t& transferred);

  // Device descriptor followed by the configuration descriptor.
  std::vector<std::uint8_t> Descriptors() const;
  const std::vector<std::uint8_t>& Configuration() const { return configuration_; }
  // The interface numbers with the alternate settings each declares.
  bool HasInterface(std::uint8_t number) const;
  // First interface of this class and subclass, if any.
  std::optional<std::uint8_t> FindInterface(std::uint8_t interfaceClass,
                                            std::uint8_t interfaceSubClass) const;
  // Back to the unconfigured state (a bus reset or re-enumeration).
  void Reset();

 private:
  std::uint32_t GetDescriptor(const ControlSetup& setup, std::uint8_t* data,
                              std::uint16_t& transferred) const;

  std::vector<std::uint8_t> device_;
  std::vector<std::uint8_t> configuration_;
  std::map<std::uint8_t, std::string> strings_;
  std::set<std::pair<std::uint8_t, std::uint8_t>> alternates_;  // (interface, setting)
  std::set<std::uint8_t> endpoints_;
  std::map<std::uint8_t, std::uint8_t> interfaceClass_;  // number -> class of setting 0
  std::map<std::uint8_t, std::uint8_t> interfaceSubClass_;
  std::vector<std::uint8_t> interfaceOrder_;
  std::uint8_t configurationValue_ = 0;
  std::map<std::uint8_t, std::uint8_t> currentAlternate_;
  std::set<std::uint8_t> haltedEndpoints_;
};

}  // namespace zentrova::platform::virtualbus
