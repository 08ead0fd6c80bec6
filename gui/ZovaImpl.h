#pragma once
// The GUI driver: the window's way to the update core. It sets up the run through app/, decides
// which tasks are enabled, keeps a per-task summary for the window, turns device changes into
// refreshes and starts the update; its events reach the window through a ZovaDelegation.
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/UpdateRun.h"
#include "core/ILogger.h"
#include "core/IUpdateController.h"
#include "core/TaskModel.h"
#include "device/IPnpProvider.h"

namespace zentrova::platform {
class IDispatcher;
}

namespace zentrova::fwupdate::app {
class InterruptGuard;
}

namespace zentrova::fwupdate::gui {

class ZovaDelegation;

struct DeviceChangeEvent {
  std::string devicePath;
  bool removal = false;
};

struct ExtraTaskInfoDetails {
  bool canUpdate = false;
  std::string relationText;
};

// One entry of the per-task summary.
struct ZovaTaskInfo {
  DeviceInfo device;
  ImageInfo image;
  ExtraTaskInfoDetails details;
};

using ZovaTaskInfos = std::map<std::string, ZovaTaskInfo>;

class ZovaImpl : public util::IPnpEventHandler {
 public:
  // Stores the values; the controller comes with InitializeController. `createController`
  // empty means the real controller; `mainQueue` is the GUI thread's queue (empty: the
  // dispatcher of the calling thread), used for PnP events and posted work.
  ZovaImpl(std::string logFilePath, std::string appVersion, bool stressMode,
           app::ControllerFactory createController = {},
           std::shared_ptr<platform::IDispatcher> mainQueue = {});
  // Releases the bridge, then the controller, which waits for a running worker.
  ~ZovaImpl() override;
  ZovaImpl(const ZovaImpl&) = delete;
  ZovaImpl& operator=(const ZovaImpl&) = delete;

  void OnDeviceAdded(const std::string& devicePath) override;
  void OnDeviceRemoved(const std::string& devicePath) override;

  void setDelegate(std::shared_ptr<ZovaDelegation> delegation);
  // Before InitializeController: the run gets the guards of a firmware write (app::UpdateRun::
  // InstallGuards), with `interrupts` holding off the stop signals (may be null), and tasks a
  // killed run left unfinished are enabled again.
  void UseRunGuards(app::InterruptGuard* interrupts);
  void InitializeController();
  void RegisterForPnpNotification();
  void UnregisterForPnpNotification();
  void InitializeUIThread() {}
  void InitializeTasks();
  void GetTaskInfos();
  bool HasConnectedDevices();
  bool HasEnabledTasks();
  std::string getVersionInfo();
  void ListEnabledTasks();
  bool PerformUpdate();
  bool StartUpdateLoop();
  void SaveEnabledTasks();
  void EnableAllTasks();
  void ProcessDeviceChangeEvents();
  // `unused` is not read or written.
  void ResetTaskInfo(IUpdateTask* task, bool& unused);
  void ResetMiracastTask();
  void StopMiracastVersionQuery();
  // False, with `isMiravolt` untouched, when the bundle has no Brand.plist.
  bool isMiravoltExe(bool& isMiravolt);
  void AppendToLog(std::string text, util::LogLevel level);

  IUpdateController* controller() const { return run_.Controller(); }
  util::ILogger* logger() const { return logger_; }
  const ZovaTaskInfos& taskInfos() const { return taskInfos_; }
  const std::vector<DeviceChangeEvent>& deviceChangeEvents() const { return deviceChangeEvents_; }
  const std::string& logFilePath() const { return logFilePath_; }
  // Why the log file could not be opened (then nothing else was set up); empty when it was.
  const std::string& logFileProblem() const { return logFileProblem_; }
  const std::string& appVersion() const { return appVersion_; }
  std::time_t createdTime() const { return createdTime_; }
  std::time_t updateStartTime() const { return updateStartTime_; }
  void setUpdateStartTime(std::time_t time) { updateStartTime_ = time; }
  std::time_t updateEndTime() const { return updateEndTime_; }
  void setUpdateEndTime(std::time_t time) { updateEndTime_ = time; }
  bool updateFinished() const { return updateFinished_; }
  void setUpdateFinished(bool finished) { updateFinished_ = finished; }
  std::uint16_t miracastRetryCount() const { return miracastRetryCount_; }
  bool miracastReverted() const { return miracastReverted_; }
  bool miracastQueryActive() const { return miracastQueryActive_; }

 private:
  void QueueDeviceChange(const std::string& devicePath, bool removal);
  void Log(util::LogLevel level, const std::string& message);
  // The controller's error description as PerformUpdate reports it ("" for none).
  std::string ErrorDescription(bool withLineFeeds) const;
  void PostStopMiracastQuery();

  std::time_t updateStartTime_ = 0;
  std::time_t updateEndTime_ = 0;
  std::time_t createdTime_;
  std::string logFilePath_;
  std::string logFileProblem_;
  std::string appVersion_;
  std::shared_ptr<platform::IDispatcher> mainQueue_;
  app::UpdateRun run_;
  util::ILogger* logger_ = nullptr;
  std::vector<DeviceChangeEvent> deviceChangeEvents_;
  std::vector<std::string> savedEnabledTasks_;
  ZovaTaskInfos taskInfos_;
  bool stressMode_;
  bool guarded_ = false;
  app::InterruptGuard* interrupts_ = nullptr;
  bool updateFinished_ = false;
  std::uint16_t miracastRetryCount_ = 0;
  bool miracastReverted_ = false;
  bool miracastQueryActive_ = false;
  std::shared_ptr<ZovaDelegation> delegation_;
  // Work posted to the GUI thread holds a weak copy and does nothing once the driver is gone.
  std::shared_ptr<ZovaImpl*> alive_;
};

}  // namespace zentrova::fwupdate::gui
