#include "device/UvcDeviceFactory.h"

#include <utility>

#include "device/UvcCamera.h"

namespace zentrova::uvc {

std::unique_ptr<IUvcDevice> UvcDeviceFactory::CreateUvcDeviceWithParent(
    const util::UsbId& id, std::vector<std::uint16_t> parentProductIds) {
  return UvcCamera::FindDeviceWithParent(id, std::move(parentProductIds));
}

std::unique_ptr<IUvcDevice> UvcDeviceFactory::CreatePinnedUvcDevice(
    const util::UsbId& id, std::vector<std::uint16_t> parentProductIds, CameraPin& pin,
    bool& multipleDevices) {
  return UvcCamera::FindPinnedDevice(id, std::move(parentProductIds), pin, multipleDevices);
}

}  // namespace zentrova::uvc
