/*
 * Splits a fake update controller into shared state and thin objects over it. A test fills a
 * ControllerScript and passes it through FactoryOf; every controller the factory builds answers
 * from that same script and writes what it is asked back into it. Tasks have to be added before a
 * controller is built, because the constructor wraps the list once, while later changes to a
 * task's own fields show at the next call.
 */
#pragma once
// A controller for the window's tests: its tasks, states and answers are set by the test through
// a script that outlives it, and it records what the window and the driver asked.
#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/UpdateRun.h"
#include "core/IUpdateController.h"
#include "core/Logger.h"
#include "core/StringVersionComparator.h"
#include "device/IPnpProvider.h"
#include "tests/core/support/ScriptedControllerBase.h"
#include "tests/core/support/StubUpdateTask.h"

namespace zentrova::fwupdate::gui::testing {

// Shared by the script's list and the ScriptTask over it, so a test can change the device or read
// the counters while a controller is alive.
struct TaskScript {
  std::string id;
  std::string name;
  DeviceInfo device;
  ImageInfo image;
  bool prepareSucceeds = true;
  bool hasComparator = true;
  int resets = 0;
  int reverts = 0;
  int prepares = 0;
};

inline DeviceInfo Found(const std::string& name, const std::string& version) {
  DeviceInfo d;
  d.valid = true;
  d.name = name;
  d.version = version;
  return d;
}
inline ImageInfo Image(const std::string& name, const std::string& version) {
  ImageInfo i;
  i.valid = true;
  i.name = name;
  i.version = version;
  return i;
}

// The atomic members can be set by the test while another thread polls the controller; the plain
// ones have no such protection.
struct ControllerScript : fwupdate::testing::ControllerScriptBase {
  std::vector<std::shared_ptr<TaskScript>> tasks;
  std::atomic<bool> idle{true};
  std::atomic<int> current{-1};
  std::atomic<int> total{-1};
  std::atomic<int> progressReads{0};
  // success is reported only once hasResult is true.
  bool hasResult = false;
  bool success = false;
  bool brandWriteSucceeds = true;
  bool brandReadSucceeds = true;
  bool deviceIsMiravolt = false;
  // Device paths the controller's tasks care about: those naming this product id.
  std::string interestingProduct = "PID_0881";

  std::vector<bool> brandWrites;
  // Not owned: a handler has to unregister before it is destroyed, or the next Arrive or Leave
  // calls a dead object.
  std::vector<util::IPnpEventHandler*> handlers;
  std::vector<std::pair<util::LogLevel, std::string>> log;

  // Returns the shared entry so that the test can go on changing it. The name is derived from the
  // id: "video" becomes "video task".
  std::shared_ptr<TaskScript> Add(std::string id, DeviceInfo device, ImageInfo image) {
    auto task = std::make_shared<TaskScript>();
    task->id = std::move(id);
    task->name = task->id + " task";
    task->device = std::move(device);
    task->image = std::move(image);
    tasks.push_back(task);
    return task;
  }
  int Count(const std::string& call) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
  }
  // Both level and text must match exactly, whereas LoggedCount ignores the level.
  bool Logged(util::LogLevel level, const std::string& message) const {
    return std::find(log.begin(), log.end(), std::make_pair(level, message)) != log.end();
  }
  int LoggedCount(const std::string& message) const {
    int n = 0;
    for (const auto& entry : log) n += entry.second == message;
    return n;
  }
  // Plays a PnP event as the provider delivers it.
  void Arrive(const std::string& path) {
    // Walks a copy, since a handler may register or unregister during the call and that would
    // invalidate iterators into the list. A handler removed midway is still called for this event.
    for (util::IPnpEventHandler* h : std::vector<util::IPnpEventHandler*>(handlers))
      h->OnDeviceAdded(path);
  }
  void Leave(const std::string& path) {
    for (util::IPnpEventHandler* h : std::vector<util::IPnpEventHandler*>(handlers))
      h->OnDeviceRemoved(path);
  }
};

class ScriptTask : public fwupdate::testing::StubUpdateTask {
 public:
  explicit ScriptTask(std::shared_ptr<TaskScript> s) : s_(std::move(s)) {}
  // The setters can be const because they change the shared script, not the task's pointer to it.
  void SetId(std::string id) const override { s_->id = std::move(id); }
  std::string GetId() const override { return s_->id; }
  void SetName(std::string name) const override { s_->name = std::move(name); }
  std::string GetName() const override { return s_->name; }
  ImageInfo GetImageInfo() const override { return s_->image; }
  ImageInfo GetImageInfo(std::string) const override { return s_->image; }
  DeviceInfo GetDeviceInfo(bool) const override { return s_->device; }
  VersionComparator GetVersionComparator() const override {
    if (!s_->hasComparator) return {};
    return StringVersionComparator<char>();
  }
  int GetUpdateProgress() const override { return -1; }
  int GetTotalUpdateProgress() const override { return -1; }
  void Reset() override { ++s_->resets; }
  void RevertToDefaultMode() override { ++s_->reverts; }
  bool PrepareDevice() const override {
    ++s_->prepares;
    return s_->prepareSucceeds;
  }

 private:
  std::shared_ptr<TaskScript> s_;
};

class ScriptedController : public fwupdate::testing::ScriptedControllerBase {
 public:
  // The base class is initialised first and takes a copy of the pointer; only then is script moved
  // into s_.
  explicit ScriptedController(std::shared_ptr<ControllerScript> script)
      : ScriptedControllerBase(script),
        s_(std::move(script)),
        capture_(std::make_shared<Capture>(s_)) {
    logger_.AddLogProvider(capture_);
    for (const auto& t : s_->tasks) tasks_.push_back(std::make_unique<ScriptTask>(t));
  }

  std::vector<const IUpdateTask*> GetTasks() const override {
    std::vector<const IUpdateTask*> tasks;
    for (const auto& t : tasks_) tasks.push_back(t.get());
    return tasks;
  }
  std::vector<IUpdateTask*> GetMutableTasks() override {
    std::vector<IUpdateTask*> tasks;
    for (const auto& t : tasks_) tasks.push_back(t.get());
    return tasks;
  }
  util::ILogger* GetLogger() const override { return s_->hasLogger ? &logger_ : nullptr; }
  util::IPnpProvider* GetPnpProvider() const override { return s_->hasPnp ? &pnp_ : nullptr; }
  bool StartUpdate() override {
    const bool accepted = ScriptedControllerBase::StartUpdate();
    // Only an accepted start ends the idle state. No method of this class restores it, so the test
    // sets idle again to finish the run.
    if (accepted) s_->idle = false;
    return accepted;
  }
  void Reset() override { s_->calls.push_back("Reset"); }
  int GetCurrentOperationProgress() const override {
    // Counts the reads made through this overload only; the one with a string neither counts nor
    // fills its argument.
    ++s_->progressReads;
    return s_->current;
  }
  int GetCurrentOperationProgress(std::string&) const override { return s_->current; }
  int GetTotalProgress() const override { return s_->total; }
  bool GetUpdateResult(bool& ok) const override {
    // Without a result, ok keeps the caller's value.
    if (!s_->hasResult) return false;
    ok = s_->success;
    return true;
  }
  bool IsIdle() override { return s_->idle; }
  bool IsDeviceInteresting(const std::string& path) const override {
    s_->calls.push_back("IsDeviceInteresting(" + path + ")");
    // A case-sensitive substring search: by default a path holding "PID_0881" matches and one
    // holding "pid_0881" does not.
    return path.find(s_->interestingProduct) != std::string::npos;
  }
  bool SetMiravoltInfo(bool isMiravolt) override {
    // Recorded even when the write is scripted to fail. deviceIsMiravolt stays as it was, so a
    // later IsMiravolt does not reflect the write.
    s_->brandWrites.push_back(isMiravolt);
    return s_->brandWriteSucceeds;
  }
  bool IsMiravolt(bool& isMiravolt) override {
    s_->calls.push_back("IsMiravolt");
    // A failed read is still listed in calls, but leaves the argument untouched.
    if (!s_->brandReadSucceeds) return false;
    isMiravolt = s_->deviceIsMiravolt;
    return true;
  }

 private:
  class Capture : public util::ILogProvider {
   public:
    explicit Capture(std::shared_ptr<ControllerScript> s) : s_(std::move(s)) {}
    void Log(util::LogLevel level, const std::string& message) override {
      // Keeps appends from several logging threads apart.
      std::lock_guard<std::mutex> lock(mutex_);
      s_->log.emplace_back(level, message);
    }

   private:
    std::shared_ptr<ControllerScript> s_;
    std::mutex mutex_;
  };
  class Pnp : public util::IPnpProvider {
   public:
    explicit Pnp(std::shared_ptr<ControllerScript> s) : s_(std::move(s)) {}
    bool RegisterDeviceEventHandler(util::IPnpEventHandler* handler) override {
      // A handler registered twice is listed twice and gets each event twice; unregistering
      // removes one entry at a time.
      s_->handlers.push_back(handler);
      return true;
    }
    bool UnregisterDeviceEventHandler(util::IPnpEventHandler* handler) override {
      auto it = std::find(s_->handlers.begin(), s_->handlers.end(), handler);
      if (it == s_->handlers.end()) return false;
      s_->handlers.erase(it);
      return true;
    }

   private:
    std::shared_ptr<ControllerScript> s_;
  };

  // Has to stay declared before capture_ and pnp_: members are initialised in declaration order,
  // and both are built from s_.
  std::shared_ptr<ControllerScript> s_;
  std::vector<std::unique_ptr<ScriptTask>> tasks_;
  std::shared_ptr<Capture> capture_;
  // Mutable, like pnp_, because the const getters hand out non-const pointers to them.
  mutable controller::Logger logger_;
  mutable Pnp pnp_{s_};
};

inline app::ControllerFactory FactoryOf(std::shared_ptr<ControllerScript> script) {
  // Captured by value, so the factory keeps the script alive, and each call gives a new controller
  // over the same state.
  return [script] { return std::make_unique<ScriptedController>(script); };
}

}  // namespace zentrova::fwupdate::gui::testing
