/*
 * Plays a scripted update to its caller through a ControllerScript shared by test and controller:
 * the test fills it in, and the controller reads it and counts polls in it. Each GetUpdateResult
 * call moves the script one step, and GetCurrentOperationProgress reports the entry for that step,
 * so the result has to be polled before the progress is read.
 */
#pragma once
// A scripted controller and task for the console updater's tests: records what the updater
// asks, answers what the test sets, and plays a progress script while "running".
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/IUpdateController.h"
#include "core/Logger.h"
#include "core/StringVersionComparator.h"
#include "device/IPnpProvider.h"
#include "tests/core/support/ScriptedControllerBase.h"
#include "tests/core/support/StubUpdateTask.h"

namespace zentrova::fwupdate::testing {

class FakeTask : public StubUpdateTask {
 public:
  FakeTask(std::string id, DeviceInfo device, ImageInfo image)
      : id_(std::move(id)), device_(std::move(device)), image_(std::move(image)) {}

  // Public so that a test can replace the comparison the updater will use for this task.
  VersionComparator comparator = StringVersionComparator<char>();

  void SetId(std::string id) const override { id_ = std::move(id); }
  std::string GetId() const override { return id_; }
  void SetName(std::string name) const override { name_ = std::move(name); }
  std::string GetName() const override { return name_; }
  ImageInfo GetImageInfo() const override { return image_; }
  ImageInfo GetImageInfo(std::string) const override { return image_; }
  DeviceInfo GetDeviceInfo(bool) const override { return device_; }
  VersionComparator GetVersionComparator() const override { return comparator; }
  int GetUpdateProgress() const override { return 0; }
  int GetTotalUpdateProgress() const override { return 0; }

 private:
  // The interface declares its setters const, so the values they change have to be mutable.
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

// What a test sets up before the updater runs, and what the controller saw.
struct ControllerScript : ControllerScriptBase {
  // Owns the tasks. The controller hands out plain pointers to them, which stay valid when the
  // vector grows but not once an entry is removed.
  std::vector<std::unique_ptr<FakeTask>> tasks;
  // GetCurrentOperationProgress answers, one per poll; then the result is there.
  std::vector<int> progress;
  bool succeeds = true;
  std::size_t polls = 0;
};

class FakeController : public ScriptedControllerBase {
 public:
  // The base class is initialised before s_, so it copies the pointer before the move empties the
  // parameter.
  explicit FakeController(std::shared_ptr<ControllerScript> script)
      : ScriptedControllerBase(script), s_(std::move(script)) {}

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
  // Reports the entry belonging to the latest poll. With progress {10, 60}, the first poll gives
  // 10 and the second 60; the third delivers the result and this returns -1. Before any poll,
  // polls - 1 wraps to the largest size_t, which also gives -1.
  int GetCurrentOperationProgress() const override {
    return s_->polls - 1 < s_->progress.size() ? s_->progress[s_->polls - 1] : -1;
  }
  int GetCurrentOperationProgress(std::string&) const override {
    return GetCurrentOperationProgress();
  }
  int GetTotalProgress() const override { return 0; }
  bool GetUpdateResult(bool& ok) const override {
    // Compares the count from before the increment, so exactly progress.size() calls return false,
    // leaving ok untouched. Later calls all return the result.
    if (s_->polls++ < s_->progress.size()) return false;
    ok = s_->succeeds;
    return true;
  }
  bool IsIdle() override { return true; }

 private:
  std::shared_ptr<ControllerScript> s_;
  // Mutable because the const getters return non-const pointers to these members.
  mutable controller::Logger logger_;
  mutable NullPnpProvider pnp_;
};

}  // namespace zentrova::fwupdate::testing
