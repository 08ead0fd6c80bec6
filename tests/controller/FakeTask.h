#pragma once
// A scriptable update task: each PerformUpdate plays the next scripted run, and everything the
// controller asks is written to a journal. It keeps the task base's run state rules (a task
// runs again only after Reset; progress -1 before a run, 100 after it).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/ErrorCode.h"
#include "core/IUpdateTask.h"
#include "tests/controller/Journal.h"

namespace zentrova::fwupdate::testing {

// Lets a test hold a task inside PerformUpdate and look at the controller meanwhile.
class Gate {
 public:
  void Enter() {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  // False when no run arrived within a generous real-time limit.
  bool WaitEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return entered_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool open_ = false;
};

struct FakeRun {
  bool starts = true;                      // what PerformUpdate returns
  std::optional<bool> result;              // the reported result; none when empty
  int errorCode = util::errorcode::kNone;  // the task's code after the run
  int heldProgress = 0;                    // progress while held at the gate
  std::shared_ptr<Gate> gate;              // holds the run when set
  bool throws = false;                     // the run breaks a contract and throws
};

inline FakeRun Succeeds() { return {true, true, util::errorcode::kNone, 0, nullptr}; }
inline FakeRun Fails(int code = util::errorcode::kNone) { return {true, false, code, 0, nullptr}; }
inline FakeRun NoResult() { return {true, std::nullopt, util::errorcode::kNone, 0, nullptr}; }
inline FakeRun FailsToStart() { return {false, std::nullopt, util::errorcode::kNone, 0, nullptr}; }
inline FakeRun Throws() { return {true, std::nullopt, util::errorcode::kNone, 0, nullptr, true}; }
inline FakeRun HeldAt(int progress, std::shared_ptr<Gate> gate) {
  return {true, true, util::errorcode::kNone, progress, std::move(gate)};
}

class FakeTask : public IUpdateTask {
 public:
  FakeTask(std::string id, std::string name, std::shared_ptr<Journal> journal)
      : id_(std::move(id)), name_(std::move(name)), journal_(std::move(journal)) {}
  ~FakeTask() override { journal_->Add(id_ + "(" + name_ + ").destroyed"); }
  FakeTask(const FakeTask&) = delete;
  FakeTask& operator=(const FakeTask&) = delete;

  // Script; set before the task runs. The last run repeats when the script is used up.
  std::vector<FakeRun> runs{Succeeds()};
  bool ready = true;  // CanPerformUpdate
  // CanUseImage: kNone for an image that can be used, else the code its refusal gives.
  int imageRefusal = util::errorcode::kNone;
  DeviceInfo device{true, false, "Camera", "1.0", 0, 0, "", "", ""};
  std::optional<DeviceInfo> deviceAfterReset;  // what GetDeviceInfo reports once Reset ran
  // What fresh reads find, one per read (the last repeats); none: the device shows the image's
  // version once a run has ended, as a camera back from its reboot does.
  std::vector<DeviceInfo> refreshed;
  ImageInfo image{true, "IMAGE", "2.0", "", ""};
  std::set<std::pair<unsigned short, unsigned short>> interestingIds;
  bool miravolt = false;
  bool brandCallsSucceed = true;
  std::optional<std::string> bleName;  // what ReadBleDeviceName finds; none = read fails
  bool bleWriteSucceeds = true;

  void SetId(std::string id) const override { id_ = std::move(id); }
  std::string GetId() const override { return id_; }
  void SetName(std::string name) const override { name_ = std::move(name); }
  std::string GetName() const override { return name_; }
  void SetLogger(util::ILogger*) override {}
  void SetImageProvider(std::unique_ptr<IImageProvider> provider) override {
    journal_->Add(id_ + ".SetImageProvider(" + (provider ? provider->GetSourceName() : "null") +
                  ")");
  }
  bool SetProperty(TaskPropertyId id, const TaskPropertyValue&) override {
    journal_->Add(id_ + ".SetProperty(" + std::to_string(static_cast<int>(id)) + ")");
    return true;
  }
  ImageInfo GetImageInfo() const override { return image; }
  ImageInfo GetImageInfo(std::string) const override { return image; }
  DeviceInfo GetDeviceInfo(bool) const override {
    return resets_ > 0 && deviceAfterReset ? *deviceAfterReset : device;
  }
  DeviceInfo RefreshDeviceInfo() override {
    const std::size_t read = refreshes_++;
    if (!refreshed.empty()) return refreshed.at(std::min(read, refreshed.size() - 1));
    DeviceInfo info = GetDeviceInfo(false);
    if (state_ == State::Done) info.version = image.version;
    return info;
  }
  // Fresh device reads so far.
  std::size_t Refreshes() const { return refreshes_; }
  VersionComparator GetVersionComparator() const override {
    return [](const std::string& current, const std::string& target) {
      if (target > current) return VersionRelation::Newer;
      if (target < current) return VersionRelation::Older;
      return VersionRelation::Same;
    };
  }
  int GetErrorCode() const override {
    return state_ == State::Running ? util::errorcode::kNone : errorCode_.load();
  }

  bool PerformUpdate() override {
    journal_->AddTimed(id_ + ".PerformUpdate");
    if (state_ != State::Idle) return false;
    const FakeRun run = runs.at(std::min(runsDone_, runs.size() - 1));
    ++runsDone_;
    if (!run.starts) return false;
    progress_ = run.heldProgress;
    state_ = State::Running;
    if (run.gate) run.gate->Enter();
    if (run.throws) throw std::logic_error("Numerator and denominator must be positive");
    errorCode_ = run.errorCode;
    hasResult_ = run.result.has_value();
    result_ = run.result.value_or(false);
    state_ = State::Done;
    journal_->Add(id_ + ".PerformUpdate ended");
    return true;
  }
  bool CanPerformUpdate() override {
    journal_->Add(id_ + ".CanPerformUpdate");
    return ready;
  }
  bool CanUseImage() override {
    if (imageRefusal == util::errorcode::kNone) return true;
    journal_->Add(id_ + ".CanUseImage refused");
    errorCode_ = imageRefusal;
    return false;
  }
  int GetUpdateProgress() const override {
    switch (state_.load()) {
      case State::Idle: return -1;
      case State::Running: return progress_;
      case State::Done: return 100;
    }
    return -1;
  }
  int GetTotalUpdateProgress() const override { return -1; }
  bool GetUpdateResult(bool& ok) const override {
    if (!hasResult_) return false;
    ok = result_;
    return true;
  }
  void Reset() override {
    journal_->Add(id_ + ".Reset");
    ++resets_;
    if (state_ == State::Done) {
      hasResult_ = false;
      state_ = State::Idle;
    }
  }
  bool IsDeviceInteresting(unsigned short vendorId, unsigned short productId) const override {
    journal_->Add(id_ + ".IsDeviceInteresting(" + Hex(vendorId) + "," + Hex(productId) + ")");
    return interestingIds.count({vendorId, productId}) > 0;
  }
  void RevertToDefaultMode() override { journal_->Add(id_ + ".RevertToDefaultMode"); }
  bool PrepareDevice() const override { return true; }
  bool DetectIsMiravolt(bool& isMiravolt) override {
    journal_->Add(id_ + ".DetectIsMiravolt");
    isMiravolt = miravolt;
    return brandCallsSucceed;
  }
  bool SetMiravoltInfo(bool isMiravolt) override {
    journal_->Add(id_ + ".SetMiravoltInfo(" + std::to_string(isMiravolt) + ")");
    return brandCallsSucceed;
  }
  bool ReadBleDeviceName(std::string& name) override {
    journal_->Add(id_ + ".ReadBleDeviceName");
    if (!bleName) return false;
    name = *bleName;
    return true;
  }
  bool WriteBleDeviceName(std::string name) override {
    journal_->Add(id_ + ".WriteBleDeviceName(" + name + ")");
    return bleWriteSucceeds;
  }

  // The code the task reports while it is not running (a run replaces it).
  void SetErrorCode(int code) { errorCode_ = code; }

 private:
  enum class State { Idle, Running, Done };

  static std::string Hex(unsigned short value) {
    static const char* digits = "0123456789abcdef";
    std::string text(4, '0');
    for (int i = 3; i >= 0; --i, value >>= 4) text[i] = digits[value & 0xF];
    return text;
  }

  mutable std::string id_;
  mutable std::string name_;
  std::shared_ptr<Journal> journal_;
  std::size_t runsDone_ = 0;
  std::atomic<int> resets_{0};
  std::atomic<std::size_t> refreshes_{0};
  std::atomic<State> state_{State::Idle};
  std::atomic<int> progress_{-1};
  std::atomic<int> errorCode_{util::errorcode::kNone};
  std::atomic<bool> hasResult_{false};
  std::atomic<bool> result_{false};
};

}  // namespace zentrova::fwupdate::testing
