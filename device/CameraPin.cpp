#include "device/CameraPin.h"

namespace zentrova::uvc {

namespace {

std::string SerialOf(const platform::UsbDeviceInfo& camera) {
  return camera.serialNumber.value_or("");
}

}  // namespace

bool CameraPin::Take(const std::vector<platform::UsbDeviceInfo>& cameras, const Taker& take) {
  // Held while the camera is taken, so that two tasks looking at once pin one camera.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!pinned_) {
    for (const platform::UsbDeviceInfo& camera : cameras) {
      if (!take(camera)) continue;
      pinned_ = Pinned{SerialOf(camera), camera.locationId};
      return true;
    }
    return false;
  }
  const platform::UsbDeviceInfo* camera = Find(cameras);
  if (camera == nullptr || !take(*camera)) return false;
  pinned_->locationId = camera->locationId;
  return true;
}

const platform::UsbDeviceInfo* CameraPin::Find(
    const std::vector<platform::UsbDeviceInfo>& cameras) const {
  for (const platform::UsbDeviceInfo& camera : cameras) {
    if (camera.locationId == pinned_->locationId && SerialOf(camera) == pinned_->serial) {
      return &camera;
    }
  }
  // Not at its place: it left, and what came back with its serial is the camera (it may
  // re-enumerate elsewhere). Without a serial nothing tells it from another camera.
  if (pinned_->serial.empty()) return nullptr;
  for (const platform::UsbDeviceInfo& camera : cameras) {
    if (SerialOf(camera) == pinned_->serial) return &camera;
  }
  return nullptr;
}

void CameraPin::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  pinned_.reset();
}

bool CameraPin::IsPinned() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pinned_.has_value();
}

}  // namespace zentrova::uvc
