#pragma once
// The neutral answers of a fake update task: no image source, no properties, nothing to do on
// the device, no brand or BLE name. A fake says who it is and overrides what its tests script.
#include <memory>
#include <string>

#include "base/ErrorCode.h"
#include "core/IUpdateTask.h"

namespace zentrova::fwupdate::testing {

class StubUpdateTask : public IUpdateTask {
 public:
  void SetLogger(util::ILogger*) override {}
  void SetImageProvider(std::unique_ptr<IImageProvider>) override {}
  bool SetProperty(TaskPropertyId, const TaskPropertyValue&) override { return true; }
  // A fresh read finds what the cached record says.
  DeviceInfo RefreshDeviceInfo() override { return GetDeviceInfo(false); }
  int GetErrorCode() const override { return util::errorcode::kNone; }
  bool PerformUpdate() override { return true; }
  bool CanPerformUpdate() override { return true; }
  bool GetUpdateResult(bool&) const override { return false; }
  void Reset() override {}
  bool IsDeviceInteresting(unsigned short, unsigned short) const override { return false; }
  void RevertToDefaultMode() override {}
  bool PrepareDevice() const override { return true; }
  bool DetectIsMiravolt(bool&) override { return false; }
  bool SetMiravoltInfo(bool) override { return false; }
  bool ReadBleDeviceName(std::string&) override { return false; }
  bool WriteBleDeviceName(std::string) override { return false; }
};

}  // namespace zentrova::fwupdate::testing
