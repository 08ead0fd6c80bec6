#include "device/BCDReader.h"

#include "platform/UsbHost.h"

namespace zentrova::util {

bool BCDReader::GetBCDDevice(const BCDDeviceInfo& info, std::uint16_t& bcd) {
  bcd = 0;
  platform::IUsbHost* host = platform::Host();
  // Without a host the outcome equals that for an absent device: true, with bcd at 0.
  if (host == nullptr) return true;
  for (const platform::UsbDeviceInfo& device : host->Enumerate()) {
    if (device.vendorId == info.vendorId && device.productId == info.productId) {
      bcd = device.bcdDevice;
      return true;
    }
  }
  return true;
}

bool BCDReader::IsHubPresent(std::uint16_t, std::uint16_t) { return false; }

BCDReader::Handle BCDReader::EnumerateHub(std::uint16_t, std::uint16_t) { return {}; }

bool BCDReader::EnumerateHubPorts(Handle&, std::uint16_t, std::uint16_t, std::uint16_t,
                                  std::uint16_t&) {
  return false;
}

bool BCDReader::GetBcdFromHubPorts(Handle&, std::uint16_t, std::uint16_t, std::uint16_t&) {
  return false;
}

}  // namespace zentrova::util
