#pragma once
// The task that rewrites the camera's configuration EEPROM from an S-record image and keeps
// the camera's brand byte ("eeprom").
#include <memory>
#include <string>

#include "backend/CameraTask.h"
#include "core/TaskDescription.h"

namespace zentrova::fwupdate::backend {

class VideoEepromUpdateTask : public CameraTask {
 public:
  VideoEepromUpdateTask();
  // What the task says about itself to the registry (backend/CameraTasks.h).
  static TaskDescription Description();
  ~VideoEepromUpdateTask() override;

 protected:
  bool DoVerifyImage() const override;
  ImageInfo DoGetImageInfo() const override;
  ImageInfo DoGetImageInfo(std::string key) const override;
  bool DoDetectIsMiravolt(bool& isMiravolt) override;
  bool DoSetMiravoltInfo(bool isMiravolt) override;
  bool DoUpdateCamera() override;
  // Two version reads in a row; the second one's version counts when both succeed.
  std::string DoReadDeviceVersion(uvc::IUvcDevice& device) const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zentrova::fwupdate::backend
