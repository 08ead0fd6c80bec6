#pragma once
// The update controller: owns the tasks of one run and runs the enabled ones on a worker.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/Clock.h"

#include "core/IImageProvider.h"
#include "core/ILogger.h"
#include "core/IRunGuard.h"
#include "core/IUpdateTask.h"

namespace zentrova::util {
class IPnpProvider;
}

namespace zentrova::fwupdate {

class IUpdateController {
 public:
  virtual ~IUpdateController() = default;
  virtual bool RegisterTask(std::unique_ptr<IUpdateTask> task) = 0;
  virtual std::vector<const IUpdateTask*> GetTasks() const = 0;
  virtual std::vector<IUpdateTask*> GetMutableTasks() = 0;
  virtual util::ILogger* GetLogger() const = 0;
  virtual util::IPnpProvider* GetPnpProvider() const = 0;
  virtual bool SetTaskImageProvider(std::string id, std::unique_ptr<IImageProvider> provider) = 0;
  virtual bool SetTaskProperty(std::string id, TaskPropertyId property,
                               const TaskPropertyValue& value) = 0;
  virtual bool IsTaskEnabled(std::string id) const = 0;
  virtual bool SetTaskEnabled(std::string id, bool enabled) = 0;
  virtual bool StartUpdate() = 0;
  virtual bool CanPerformUpdate() = 0;
  virtual int GetErrorCode() const = 0;
  virtual void Reset() = 0;
  virtual int GetCurrentOperationProgress() const = 0;
  virtual int GetCurrentOperationProgress(std::string& taskId) const = 0;
  virtual int GetTotalProgress() const = 0;
  virtual bool GetUpdateResult(bool& ok) const = 0;
  // Waits until the run has a result or `limit` has passed on the process clock; true with `ok`
  // set when it has one then. A controller that cannot be waited for sleeps the limit and looks.
  virtual bool WaitForUpdateResult(std::chrono::milliseconds limit, bool& ok) {
    util::SleepFor(limit);
    return GetUpdateResult(ok);
  }
  virtual bool IsIdle() = 0;
  virtual bool IsDeviceInteresting(const std::string& devicePath) const = 0;
  virtual void RevertToDefaultMode() = 0;
  virtual void SetStartedByLauncher(bool startedByLauncher) = 0;
  virtual void SetUpdaterRelaunch(bool updaterRelaunch) = 0;
  virtual bool SetMiravoltInfo(bool isMiravolt) = 0;
  virtual bool IsMiravolt(bool& isMiravolt) = 0;
  virtual std::string GetStoredBleName() = 0;
  virtual bool GetBleDeviceName(std::string& name) = 0;
  virtual bool SetBleDeviceName(std::string name) = 0;
  virtual std::string GetTargetVersion(std::string key) const = 0;
  virtual void SetTamrelTargetVersion(std::string text) = 0;
  virtual std::string GetTamrelTargetVersion() = 0;
  // The guard told about the run and each task, and asked between tasks whether to stop; set
  // while idle. A controller without guards (the default) ignores it.
  virtual void SetRunGuard(std::shared_ptr<IRunGuard> guard) { (void)guard; }
};

}  // namespace zentrova::fwupdate
