#pragma once
// The task that writes the main firmware of the camera's video chip ("video").
#include <memory>
#include <string>

#include "core/UpdateTask.h"

namespace zentrova::fwupdate::backend {

class VideoDeviceUpdateTask : public UpdateTask {
 public:
  VideoDeviceUpdateTask();
  ~VideoDeviceUpdateTask() override;

 protected:
  bool DoVerifyImage() const override;
  ImageInfo DoGetImageInfo() const override;
  ImageInfo DoGetImageInfo(std::string key) const override;
  bool DoOpenDevice() const override;
  DeviceInfo DoGetDeviceInfo(bool unused) const override;
  void DoCloseDevice() const override;
  bool DoDetectMultipleDevices() const override;
  bool DoPerformUpdate() override;
  int DoGetUpdateProgress() const override;
  int DoGetErrorCode() const override;
  bool DoGetUpdateResult(bool& ok) const override;
  bool DoTellIfDeviceIsInteresting(unsigned short vendorId, unsigned short productId) const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zentrova::fwupdate::backend
