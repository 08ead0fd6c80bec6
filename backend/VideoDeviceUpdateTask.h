#pragma once
// The task that writes the main firmware of the camera's video chip ("video").
#include <string>

#include "backend/CameraTask.h"
#include "core/TaskDescription.h"

namespace zentrova::fwupdate::backend {

class VideoDeviceUpdateTask : public CameraTask {
 public:
  VideoDeviceUpdateTask();
  // What the task says about itself to the registry (backend/CameraTasks.h).
  static TaskDescription Description();

 protected:
  bool DoVerifyImage() const override;
  ImageInfo DoGetImageInfo() const override;
  ImageInfo DoGetImageInfo(std::string key) const override;
  // The camera's product id, whatever the vendor id.
  bool DoTellIfDeviceIsInteresting(unsigned short vendorId,
                                   unsigned short productId) const override;
  bool DoUpdateCamera() override;
  std::string DoReadDeviceVersion(uvc::IUvcDevice& device) const override;
};

}  // namespace zentrova::fwupdate::backend
