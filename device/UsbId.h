#pragma once
// USB vendor and product id of a device.
#include <cstdint>

namespace zentrova::util {

struct UsbId {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
};

// The maker's USB vendor id (a build setting).
constexpr std::uint16_t kMakerVendorId = ZOVA_VENDOR_ID;

}  // namespace zentrova::util
