#pragma once
// The task that writes the firmware of the camera's second microcontroller, its BLE
// controller ("videoble").
#include <string>

#include "backend/CameraTask.h"
#include "core/TaskDescription.h"

namespace zentrova::fwupdate::backend {

class VideoBLEUpdateTask : public CameraTask {
 public:
  VideoBLEUpdateTask();
  // What the task says about itself to the registry (backend/CameraTasks.h).
  static TaskDescription Description();

 protected:
  bool DoVerifyImage() const override;
  ImageInfo DoGetImageInfo() const override;
  ImageInfo DoGetImageInfo(std::string key) const override;
  bool DoUpdateCamera() override;
  // Two version reads in a row; the second one's version counts when both succeed.
  std::string DoReadDeviceVersion(uvc::IUvcDevice& device) const override;
};

}  // namespace zentrova::fwupdate::backend
