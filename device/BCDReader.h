#pragma once
// Reads the release number (bcdDevice) of an attached USB device; the hub-port queries are
// empty on this platform.
#include <cstdint>
#include <memory>

namespace zentrova::util {

struct BCDDeviceInfo {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
};

class BCDReader {
 public:
  // An opened hub; always empty on this platform.
  using Handle = std::shared_ptr<void>;

  // Always true; `bcd` is the bcdDevice of the first attached device with the ids, else 0.
  static bool GetBCDDevice(const BCDDeviceInfo& info, std::uint16_t& bcd);
  static bool IsHubPresent(std::uint16_t vendor, std::uint16_t product);
  static Handle EnumerateHub(std::uint16_t vendor, std::uint16_t product);
  static bool EnumerateHubPorts(Handle& hub, std::uint16_t vendor, std::uint16_t product,
                                std::uint16_t port, std::uint16_t& bcd);
  static bool GetBcdFromHubPorts(Handle& hub, std::uint16_t vendor, std::uint16_t product,
                                 std::uint16_t& bcd);
};

}  // namespace zentrova::util
