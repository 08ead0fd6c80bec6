#pragma once
// Opens cameras for the update tasks.
#include <cstdint>
#include <memory>
#include <vector>

#include "device/IUvcDevice.h"

namespace zentrova::uvc {

class CameraPin;

class UvcDeviceFactory {
 public:
  // The first camera with these ids that satisfies the parent rule; nullptr when none does.
  std::unique_ptr<IUvcDevice> CreateUvcDeviceWithParent(
      const util::UsbId& id, std::vector<std::uint16_t> parentProductIds);
  // The camera `pin` names (the first accepted one, pinned then, when it names none yet);
  // `multipleDevices` tells whether more than one camera is attached.
  std::unique_ptr<IUvcDevice> CreatePinnedUvcDevice(const util::UsbId& id,
                                                    std::vector<std::uint16_t> parentProductIds,
                                                    CameraPin& pin, bool& multipleDevices);
};

}  // namespace zentrova::uvc
