#pragma once
// A scripted controller and task for the console updater's tests: records what the updater
// asks, answers what the test sets, and plays a progress script while "running".
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/ErrorCode.h"
#include "core/IUpdateController.h"
#include "core/Logger.h"
#include "core/StringVersionComparator.h"
#include "device/IPnpProvider.h"

namespace zentrova::fwupdate::testing {

class FakeTask : public IUpdateTask {
 public:
  FakeTask(std::string id, DeviceInfo device, ImageInfo image)
      : id_(std::move(id)), device_(std::move(device)), image_(std::move(image)) {}

  VersionComparator comparator = StringVersionComparator<char>();

  void SetId(std::string id) const override { id_ = std::move(id); }
  std::string GetId() const override { return id_; }
  void SetName(std::string name) const override { name_ = std::move(name); }
  std::string GetName() const override { return name_; }
  void SetLogger(util::ILogger*) override {}
  void SetImageProvider(std::unique_ptr<IImageProvider>) override {}
  bool SetProperty(TaskPropertyId, const TaskPropertyValue&) override { return true; }
  ImageInfo GetImageInfo() const override { return image_; }
  ImageInfo GetImageInfo(std::string) const override { return image_; }
  DeviceInfo GetDeviceInfo(bool) const override { return device_; }
  DeviceInfo RefreshDeviceInfo() override { return device_; }
  VersionComparator GetVersionComparator() const override { return comparator; }
  int GetErrorCode() const override { return util::errorcode::kNone; }
  bool PerformUpdate() override { return true; }
  bool CanPerformUpdate() override { return true; }
  int GetUpdateProgress() const override { return 0; }
  int GetTotalUpdateProgress() const override { return 0; }
  bool GetUpdateResult(bool&) const override { return false; }
  void Reset() override {}
  bool IsDeviceInteresting(unsigned short, unsigned short) const override { return false; }
  void RevertToDefaultMode() override {}
  bool PrepareDevice() const override { return true; }
  bool DetectIsMiravolt(bool&) override { return false; }
  bool SetMiravoltInfo(bool) override { return false; }
  bool ReadBleDeviceName(std::string&) override { return false; }
  bool WriteBleDeviceName(std::string) override { return false; }

 private:
  mutable std::string id_;
  mutable std::string name_;
  DeviceInfo device_;
  ImageInfo image_;
};

class NullPnpProvider : public util::IPnpProvider {
 public:
  bool RegisterDeviceEventHandler(util::IPnpEventHandler*) override { return true; }
  bool UnregisterDeviceEventHandler(util::IPnpEventHandler*) override { return false; }
};

// What a test sets up before the updater runs, and what the controller saw. Shared with the
// controller, which the updater owns and destroys.
struct ControllerScript {
  bool hasPnp = true;
  bool hasLogger = true;
  bool acceptRegistration = true;
  std::vector<std::unique_ptr<FakeTask>> tasks;
  bool canPerform = true;
  bool startAccepted = true;
  int errorCode = util::errorcode::kNone;
  // GetCurrentOperationProgress answers, one per poll; then the result is there.
  std::vector<int> progress;
  bool succeeds = true;

  std::vector<std::string> registered;           // ids offered by RegisterBackend
  std::map<std::string, std::string> providers;  // task id -> provider name
  std::map<std::string, bool> enabled;
  std::vector<std::string> calls;
  std::size_t polls = 0;
  bool destroyed = false;
};

class FakeController : public IUpdateController {
 public:
  explicit FakeController(std::shared_ptr<ControllerScript> script) : s_(std::move(script)) {}
  ~FakeController() override { s_->destroyed = true; }

  bool RegisterTask(std::unique_ptr<IUpdateTask> task) override {
    s_->registered.push_back(task->GetId());
    return s_->acceptRegistration;
  }
  std::vector<const IUpdateTask*> GetTasks() const override {
    std::vector<const IUpdateTask*> tasks;
    for (const auto& t : s_->tasks) tasks.push_back(t.get());
    return tasks;
  }
  std::vector<IUpdateTask*> GetMutableTasks() override {
    std::vector<IUpdateTask*> tasks;
    for (const auto& t : s_->tasks) tasks.push_back(t.get());
    return tasks;
  }
  util::ILogger* GetLogger() const override { return s_->hasLogger ? &logger_ : nullptr; }
  util::IPnpProvider* GetPnpProvider() const override { return s_->hasPnp ? &pnp_ : nullptr; }
  bool SetTaskImageProvider(std::string id, std::unique_ptr<IImageProvider> provider) override {
    s_->providers[id] = provider ? provider->GetSourceName() : "(null)";
    return true;
  }
  bool SetTaskProperty(std::string, TaskPropertyId, const TaskPropertyValue&) override {
    return true;
  }
  bool IsTaskEnabled(std::string id) const override {
    auto it = s_->enabled.find(id);
    return it != s_->enabled.end() && it->second;
  }
  bool SetTaskEnabled(std::string id, bool enabled) override {
    s_->enabled[id] = enabled;
    return true;
  }
  bool StartUpdate() override {
    s_->calls.push_back("StartUpdate");
    return s_->startAccepted;
  }
  bool CanPerformUpdate() override {
    s_->calls.push_back("CanPerformUpdate");
    return s_->canPerform;
  }
  int GetErrorCode() const override { return s_->errorCode; }
  void Reset() override {}
  int GetCurrentOperationProgress() const override {
    return s_->polls - 1 < s_->progress.size() ? s_->progress[s_->polls - 1] : -1;
  }
  int GetCurrentOperationProgress(std::string&) const override {
    return GetCurrentOperationProgress();
  }
  int GetTotalProgress() const override { return 0; }
  bool GetUpdateResult(bool& ok) const override {
    if (s_->polls++ < s_->progress.size()) return false;
    ok = s_->succeeds;
    return true;
  }
  bool IsIdle() override { return true; }
  bool IsDeviceInteresting(const std::string&) const override { return false; }
  void RevertToDefaultMode() override {}
  void SetStartedByLauncher(bool) override {}
  void SetUpdaterRelaunch(bool) override {}
  bool SetMiravoltInfo(bool) override { return false; }
  bool IsMiravolt(bool&) override { return false; }
  std::string GetStoredBleName() override { return {}; }
  bool GetBleDeviceName(std::string&) override { return false; }
  bool SetBleDeviceName(std::string) override { return false; }
  std::string GetTargetVersion(std::string) const override { return {}; }
  void SetTamrelTargetVersion(std::string) override {}
  std::string GetTamrelTargetVersion() override { return {}; }

 private:
  std::shared_ptr<ControllerScript> s_;
  mutable controller::Logger logger_;
  mutable NullPnpProvider pnp_;
};

}  // namespace zentrova::fwupdate::testing
