#pragma once
// Opens cameras for the update tasks.
#include <cstdint>
#include <memory>
#include <vector>

#include "device/IUvcDevice.h"

namespace zentrova::uvc {

class UvcDeviceFactory {
 public:
  // The first camera with these ids that satisfies the parent rule; nullptr when none does.
  std::unique_ptr<IUvcDevice> CreateUvcDeviceWithParent(const util::UsbId& id,
                                                        std::vector<std::uint16_t> parentProductIds);
};

}  // namespace zentrova::uvc
