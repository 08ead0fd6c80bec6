#pragma once
// The task that rewrites the camera's configuration EEPROM from an S-record image and keeps
// the camera's brand byte ("eeprom").
#include <memory>
#include <string>

#include "core/UpdateTask.h"

namespace zentrova::fwupdate::backend {

class VideoEepromUpdateTask : public UpdateTask {
 public:
  VideoEepromUpdateTask();
  ~VideoEepromUpdateTask() override;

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
  bool DoDetectIsMiravolt(bool& isMiravolt) override;
  bool DoSetMiravoltInfo(bool isMiravolt) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zentrova::fwupdate::backend
