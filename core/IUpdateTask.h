#pragma once
// The abstract update task: one firmware component of one kind of device.
#include <functional>
#include <memory>
#include <string>

#include "core/IImageProvider.h"
#include "core/ILogger.h"
#include "core/TaskModel.h"

namespace zentrova::fwupdate {

using VersionComparator =
    std::function<VersionRelation(const std::string& current, const std::string& target)>;

class IUpdateTask {
 public:
  virtual ~IUpdateTask() = default;
  virtual void SetId(std::string id) const = 0;
  virtual std::string GetId() const = 0;
  virtual void SetName(std::string name) const = 0;
  virtual std::string GetName() const = 0;
  virtual void SetLogger(util::ILogger* logger) = 0;
  virtual void SetImageProvider(std::unique_ptr<IImageProvider> provider) = 0;
  virtual bool SetProperty(TaskPropertyId id, const TaskPropertyValue& value) = 0;
  virtual ImageInfo GetImageInfo() const = 0;
  virtual ImageInfo GetImageInfo(std::string key) const = 0;
  virtual DeviceInfo GetDeviceInfo(bool unused) const = 0;
  // Reads the device record afresh, past the cache (waiting for a running update), and keeps it
  // as the cached record: what the device shows now, after a reboot for instance.
  virtual DeviceInfo RefreshDeviceInfo() = 0;
  virtual VersionComparator GetVersionComparator() const = 0;
  virtual int GetErrorCode() const = 0;
  virtual bool PerformUpdate() = 0;
  virtual bool CanPerformUpdate() = 0;
  virtual int GetUpdateProgress() const = 0;
  virtual int GetTotalUpdateProgress() const = 0;
  virtual bool GetUpdateResult(bool& ok) const = 0;
  virtual void Reset() = 0;
  virtual bool IsDeviceInteresting(unsigned short vendorId, unsigned short productId) const = 0;
  virtual void RevertToDefaultMode() = 0;
  virtual bool PrepareDevice() const = 0;
  virtual bool DetectIsMiravolt(bool& isMiravolt) = 0;
  virtual bool SetMiravoltInfo(bool isMiravolt) = 0;
  virtual bool ReadBleDeviceName(std::string& name) = 0;
  virtual bool WriteBleDeviceName(std::string name) = 0;
  // Whether the task's image can be used for a run, checked as its start checks it (read,
  // vouched for by its source, checked by the task), without touching a device. False, logged,
  // with the task's error code set, when the task's source has an image for it that cannot be
  // used; true when it has none at all (such a task is simply not enabled).
  virtual bool CanUseImage() { return true; }
};

}  // namespace zentrova::fwupdate
