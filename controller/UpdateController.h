#pragma once
// Owns the update tasks of one program run and runs the enabled ones, in registration order,
// on a worker thread while front ends poll progress and result.
#include <memory>
#include <string>
#include <vector>

#include "core/IUpdateController.h"

namespace zentrova::fwupdate::controller {

enum class ControllerState : int { Idle = 0, Running = 1, Succeeded = 2, Failed = 3 };

class UpdateController : public IUpdateController {
 public:
  UpdateController();
  // Waits for a running worker before the tasks, the provider and the logger go.
  ~UpdateController() override;
  UpdateController(const UpdateController&) = delete;
  UpdateController& operator=(const UpdateController&) = delete;

  bool RegisterTask(std::unique_ptr<IUpdateTask> task) override;
  std::vector<const IUpdateTask*> GetTasks() const override;
  std::vector<IUpdateTask*> GetMutableTasks() override;
  util::ILogger* GetLogger() const override;
  util::IPnpProvider* GetPnpProvider() const override;
  bool SetTaskImageProvider(std::string id, std::unique_ptr<IImageProvider> provider) override;
  bool SetTaskProperty(std::string id, TaskPropertyId property,
                       const TaskPropertyValue& value) override;
  bool IsTaskEnabled(std::string id) const override;
  bool SetTaskEnabled(std::string id, bool enabled) override;
  bool StartUpdate() override;
  bool CanPerformUpdate() override;
  int GetErrorCode() const override;
  void Reset() override;
  int GetCurrentOperationProgress() const override;
  int GetCurrentOperationProgress(std::string& taskId) const override;
  int GetTotalProgress() const override;
  bool GetUpdateResult(bool& ok) const override;
  // Woken by the worker's end at once.
  bool WaitForUpdateResult(std::chrono::milliseconds limit, bool& ok) override;
  bool IsIdle() override;
  bool IsDeviceInteresting(const std::string& devicePath) const override;
  void RevertToDefaultMode() override;
  void SetStartedByLauncher(bool startedByLauncher) override;
  void SetUpdaterRelaunch(bool updaterRelaunch) override;
  bool SetMiravoltInfo(bool isMiravolt) override;
  bool IsMiravolt(bool& isMiravolt) override;
  std::string GetStoredBleName() override;
  bool GetBleDeviceName(std::string& name) override;
  bool SetBleDeviceName(std::string name) override;
  std::string GetTargetVersion(std::string key) const override;
  void SetTamrelTargetVersion(std::string text) override;
  std::string GetTamrelTargetVersion() override;
  // Ignored while running.
  void SetRunGuard(std::shared_ptr<IRunGuard> guard) override;

  // Forces the state, whatever it is now.
  void SetState(ControllerState state);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::unique_ptr<IUpdateController> CreateUpdateController();

}  // namespace zentrova::fwupdate::controller
