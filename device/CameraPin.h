#pragma once
// Which camera the tasks of one run open: the first one a lookup takes, and from then on only
// that one, by its serial and location id while it stays attached and by its serial alone once
// it has left (the reboot that ends an update). Shared by the tasks; thread-safe.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/UsbHost.h"

namespace zentrova::uvc {

class CameraPin {
 public:
  // Tells whether a camera could be used (and uses it); false moves on.
  using Taker = std::function<bool(const platform::UsbDeviceInfo& camera)>;

  // Offers `cameras` (in enumeration order) to `take`. Without a pin, they are offered in order
  // and the first one taken is pinned. With a pin, only the pinned camera is offered: the one at
  // its location with its serial, else (it left) the first one with its serial, which then pins
  // its new location. A camera without a serial is found at its location only. False when
  // nothing was taken.
  bool Take(const std::vector<platform::UsbDeviceInfo>& cameras, const Taker& take);
  // Forgets the camera: the next lookup pins afresh.
  void Release();
  bool IsPinned() const;

 private:
  struct Pinned {
    std::string serial;  // empty: the camera has none
    std::uint32_t locationId = 0;
  };
  // The pinned camera among `cameras`; nullptr when it is not there.
  const platform::UsbDeviceInfo* Find(const std::vector<platform::UsbDeviceInfo>& cameras) const;

  mutable std::mutex mutex_;
  std::optional<Pinned> pinned_;
};

}  // namespace zentrova::uvc
