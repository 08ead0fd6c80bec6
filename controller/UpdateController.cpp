#include "controller/UpdateController.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <exception>
#include <future>
#include <regex>
#include <utility>

#include "backend/CameraTasks.h"
#include "base/Clock.h"
#include "base/ErrorCode.h"
#include "core/Logger.h"
#include "device/BCDReader.h"
#include "device/CameraHotplug.h"
#include "device/IPnpProvider.h"
#include "device/PowerCheck.h"
#include "platform/UsbHost.h"

namespace zentrova::fwupdate::controller {

namespace errorcode = util::errorcode;

namespace {

using util::LogLevel;

constexpr std::chrono::milliseconds kSettleTime{8000};
constexpr int kAudioRetries = 3;
// How long a device may take to come back from the reboot that ends its update, and how often
// it is looked for meanwhile.
constexpr std::chrono::seconds kReturnTimeout{30};
constexpr std::chrono::milliseconds kReturnPoll{2000};
// What a user with several cameras attached is told when the update refuses to start.
constexpr const char* kOneCameraAtATime =
    "More than one camera is connected. Connect one camera at a time and start the update again.";

enum class TaskKind { Plain, Miracast, Audio, Codec };

TaskKind ClassifyTask(const std::string& id) {
  if (id == "amiracast") return TaskKind::Miracast;
  if (id == "audio") return TaskKind::Audio;
  if (id == "codec") return TaskKind::Codec;
  return TaskKind::Plain;
}

// The progress group of a task: as the camera tasks registered it; the other rules are those of
// device kinds this build has no task for. "" for none.
std::string GroupOf(const std::string& id) {
  if (const TaskDescription* task = backend::CameraTasks().Find(id)) return task->progressGroup;
  if (id == "tablehub") return "tablehub";
  if (id == "tvhub" || id == "tvhubble") return "tvhub";
  if (id.find("micpod") != std::string::npos) return "micpod";
  if (id.find("splitter") != std::string::npos) return "splitter";
  return {};
}

unsigned short ParseHexId(const std::string& text) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size() || value > 0xFFFF) return 0;
  return static_cast<unsigned short>(value);
}

// Why the host could not store what the devices changed (the virtual bus's scenario file, which
// is its cameras' flash); empty when it could or has nothing to store.
std::string HostWriteFault() {
  platform::IUsbHost* host = platform::Host();
  return host != nullptr ? host->FlushWrites() : std::string();
}

}  // namespace

struct UpdateController::Impl {
  // The enabled flag is written by the front end (under updaterRelaunch) and by the codec rule
  // on the worker while pollers read it, hence atomic; moving is only done during set-up.
  struct TaskInfo {
    std::unique_ptr<IUpdateTask> task;
    std::atomic<bool> enabled{true};
    // The task's DryRunMode, as last set through the controller: a dry run changes no device.
    std::atomic<bool> dryRun{false};

    explicit TaskInfo(std::unique_ptr<IUpdateTask> t) : task(std::move(t)) {}
    TaskInfo(TaskInfo&& other) noexcept
        : task(std::move(other.task)), enabled(other.enabled.load()), dryRun(other.dryRun.load()) {}
    TaskInfo& operator=(TaskInfo&&) = delete;
  };
  using Entry = std::pair<std::string, TaskInfo>;

  std::atomic<int> errorCode{errorcode::kNone};
  std::unique_ptr<Logger> logger;
  std::unique_ptr<util::IPnpProvider> pnpProvider;
  std::vector<Entry> tasks;
  std::string storedBleName;
  std::string tamrelTargetVersion;
  std::atomic<ControllerState> state{ControllerState::Idle};
  // Set with the final state of a run, for a front end that waits for it.
  util::Event ended;
  std::future<void> worker;
  std::atomic<IUpdateTask*> currentTask{nullptr};
  std::atomic<IUpdateTask*> miracastTask{nullptr};
  bool startedByLauncher = false;
  std::atomic<bool> updaterRelaunch{false};
  std::shared_ptr<IRunGuard> guard;
  // The guard of the running pass, fixed when it starts.
  std::shared_ptr<IRunGuard> runGuard;
  // The tasks whose image cannot be used, found by StartUpdate: the pass fails without a task.
  std::vector<IUpdateTask*> unusableImages;

  void Log(LogLevel level, std::string message) const { logger->Log(level, std::move(message)); }

  bool IsRunning() const { return state.load() == ControllerState::Running; }

  Entry* FindTask(const std::string& id) {
    for (auto& entry : tasks) {
      if (entry.first == id) return &entry;
    }
    return nullptr;
  }
  const Entry* FindTask(const std::string& id) const {
    return const_cast<Impl*>(this)->FindTask(id);
  }

  void RunPass();
  void RunPassGuarded();
  // The task's PerformUpdate inside the guard's task window.
  bool PerformGuarded(IUpdateTask& task);
  void EndRun(bool failed);
  void ApplyCodecRule(TaskInfo& info);
  // Returns false when the pass must end.
  bool RetryMiracast(IUpdateTask& task, bool& failed);
  void RetryAudioOrCodec(IUpdateTask& task, const std::string& name, bool& failed);
  // After a pass without failure: every task that succeeded (dry runs aside) must find its
  // device back from its reboot, showing the image's version. False, logged, when one does not.
  bool ConfirmUpdates(const std::vector<TaskInfo*>& succeeded);
  bool ConfirmUpdate(IUpdateTask& task, std::chrono::steady_clock::time_point deadline);
};

void UpdateController::Impl::ApplyCodecRule(TaskInfo& info) {
  IUpdateTask& task = *info.task;
  util::SleepFor(kSettleTime);
  DeviceInfo device = task.GetDeviceInfo(false);
  ImageInfo image = task.GetImageInfo();
  if (device.valid) return;
  Log(LogLevel::Debug, "Cant find codec device. Resetting..");
  task.Reset();
  device = task.GetDeviceInfo(false);
  image = task.GetImageInfo();
  if (!device.valid || !image.valid) return;
  const VersionRelation relation = task.GetVersionComparator()(device.version, image.version);
  Log(LogLevel::Debug, "Set updatability of codec device.");
  info.enabled = relation == VersionRelation::Newer;
}

bool UpdateController::Impl::PerformGuarded(IUpdateTask& task) {
  if (!runGuard) return task.PerformUpdate();
  // Ends the window even when the task throws.
  struct Window {
    IRunGuard& guard;
    const IUpdateTask& task;
    ~Window() { guard.TaskEnded(task); }
  };
  runGuard->TaskStarting(task);
  Window window{*runGuard, task};
  return task.PerformUpdate();
}

void UpdateController::Impl::EndRun(bool failed) {
  if (runGuard) runGuard->RunEnded();
  runGuard.reset();
  state = failed ? ControllerState::Failed : ControllerState::Succeeded;
  currentTask = nullptr;
  ended.Set();
}

bool UpdateController::Impl::RetryMiracast(IUpdateTask& task, bool& failed) {
  failed = true;
  if (task.GetErrorCode() != errorcode::kMiracastRetry) return true;
  Log(LogLevel::Debug, "Retrying miracast update.");
  task.Reset();
  if (!PerformGuarded(task)) {
    Log(LogLevel::Warning, "Failed to restart miracast update.");
    return false;
  }
  // No result from the retry leaves ok false: only a reported success clears the failure.
  bool ok = false;
  task.GetUpdateResult(ok);
  if (ok) {
    Log(LogLevel::Info, "Miracast firmware updated successfully after retry.");
    failed = false;
  }
  return true;
}

void UpdateController::Impl::RetryAudioOrCodec(IUpdateTask& task, const std::string& name,
                                               bool& failed) {
  for (int attempt = 1; attempt <= kAudioRetries; ++attempt) {
    Log(LogLevel::Warning,
        "Will retry task '" + name + "' update.  Try times: " + std::to_string(attempt));
    task.Reset();
    if (!PerformGuarded(task)) {
      Log(LogLevel::Error, "Task '" + name + "' failed to start.");
      failed = true;
      return;
    }
    bool ok = true;
    task.GetUpdateResult(ok);
    if (ok) {
      Log(LogLevel::Info, "Successfully completed task '" + name + "'.");
      failed = false;
      return;
    }
    Log(LogLevel::Error, "Task '" + name + "' failed.");
    failed = true;
  }
}

bool UpdateController::Impl::ConfirmUpdates(const std::vector<TaskInfo*>& succeeded) {
  // One bound for all: the tasks share a device, and the earlier ones rebooted long ago.
  const auto deadline = util::Now() + kReturnTimeout;
  bool confirmed = true;
  for (TaskInfo* info : succeeded) {
    if (info->dryRun) continue;
    // Every task is looked at, so that the log names each device that does not show its update.
    if (!ConfirmUpdate(*info->task, deadline)) confirmed = false;
  }
  if (!confirmed) errorCode = errorcode::kDeviceVersionMismatch;
  return confirmed;
}

bool UpdateController::Impl::ConfirmUpdate(IUpdateTask& task,
                                           std::chrono::steady_clock::time_point deadline) {
  const std::string name = task.GetName();
  const std::string expected = task.GetImageInfo().version;
  const VersionComparator compare = task.GetVersionComparator();
  DeviceInfo device;
  for (;;) {
    device = task.RefreshDeviceInfo();
    if (device.valid && !device.version.empty() &&
        (expected.empty() || compare(device.version, expected) == VersionRelation::Same)) {
      break;
    }
    // A device read just after the reboot may still answer with the old firmware: look again
    // until it shows the new version or time is up.
    if (util::Now() >= deadline) break;
    util::SleepFor(kReturnPoll);
  }
  const std::string prefix = "Task '" + name + "': ";
  const std::string who = device.name.empty() ? "the device" : device.name;
  if (!device.valid) {
    Log(LogLevel::Error, prefix + "the device did not come back within " +
                             std::to_string(kReturnTimeout.count()) +
                             " seconds after the update; expected " +
                             (expected.empty() ? "it" : "version " + expected) + ".");
    return false;
  }
  const std::string shown = device.version.empty() ? "no version" : device.version;
  if (expected.empty()) {
    Log(LogLevel::Warning, prefix + who + " reports " + shown +
                               " after the update; the image names no version to compare it with.");
    return true;
  }
  if (device.version.empty() || compare(device.version, expected) != VersionRelation::Same) {
    Log(LogLevel::Error,
        prefix + who + " reports " + shown + " after the update; expected " + expected + ".");
    return false;
  }
  Log(LogLevel::Debug, prefix + who + " reports " + shown + " after the update.");
  return true;
}

void UpdateController::Impl::RunPass() {
  // The hub probe stays for parity with hosts that can read hub ports; its answer is unused.
  (void)util::BCDReader::IsHubPresent(0x05E3, 0x0610);
  if (!unusableImages.empty()) {
    for (IUpdateTask* task : unusableImages) {
      Log(LogLevel::Error, "Task '" + task->GetName() + "' failed to start.");
    }
    // A task left disabled does not speak through the enabled tasks' codes.
    errorCode = unusableImages.front()->GetErrorCode();
    EndRun(true);
    return;
  }
  bool failed = false;
  // The tasks that count as successful when the pass ends.
  std::vector<TaskInfo*> succeeded;
  for (auto& [id, info] : tasks) {
    IUpdateTask& task = *info.task;
    const TaskKind kind = ClassifyTask(id);
    if (kind == TaskKind::Miracast) miracastTask = &task;
    const std::string name = task.GetName();

    if (kind == TaskKind::Codec && updaterRelaunch) ApplyCodecRule(info);

    if (!info.enabled) {
      Log(LogLevel::Debug, "Skipping disabled task '" + name + "'.");
      continue;
    }

    // A stop asked for while the previous task wrote is honoured here, between two tasks.
    if (runGuard && runGuard->StopRequested()) {
      Log(LogLevel::Error, "Update stopped on request before task '" + name +
                               "': it and the tasks after it are skipped.");
      failed = true;
      break;
    }

    Log(LogLevel::Info, "Starting task '" + name + "' ...");
    currentTask = &task;
    // Give a camera that has just rebooted from the previous task time to come back.
    if (id != "tablehub") util::SleepFor(kSettleTime);

    IUpdateTask* miracast = miracastTask.load();
    if (id == "audio" && miracast != nullptr) {
      Log(LogLevel::Debug, "Audio update is about to start, make sure Device mode is in usb mode.");
      miracast->RevertToDefaultMode();
    }

    if (!PerformGuarded(task)) {
      Log(LogLevel::Error, "Task '" + name + "' failed to start.");
      failed = true;
      break;
    }

    // A task that reports no result counts as successful.
    bool ok = true;
    task.GetUpdateResult(ok);
    if (ok) {
      Log(LogLevel::Info, "Successfully completed task '" + name + "'.");
      succeeded.push_back(&info);
      continue;
    }

    Log(LogLevel::Error, "Task '" + name + "' failed.");
    if (kind == TaskKind::Plain) {
      failed = true;
      break;
    }
    if (kind == TaskKind::Miracast) {
      const bool goOn = RetryMiracast(task, failed);
      if (!failed) succeeded.push_back(&info);
      if (!goOn) break;
      continue;
    }
    RetryAudioOrCodec(task, name, failed);
    if (!failed) succeeded.push_back(&info);
  }
  // The pass is over; no task is current while the devices are looked at (still within the
  // run: the guard's RunEnded comes after).
  currentTask = nullptr;
  // Success is what the devices show afterwards, not only what the tasks said.
  if (!failed && !ConfirmUpdates(succeeded)) failed = true;
  // And what they show must last: a state the host could not store is gone at its next start.
  if (const std::string fault = HostWriteFault(); !fault.empty()) {
    Log(LogLevel::Error, fault);
    failed = true;
  }
  EndRun(failed);
}

void UpdateController::Impl::RunPassGuarded() {
  // A task that throws breaks its contract; without this the state would stay Running and
  // every front end would poll forever.
  try {
    RunPass();
  } catch (const std::exception& e) {
    Log(LogLevel::Error, std::string("Update aborted by an unexpected error: ") + e.what());
    EndRun(true);
  } catch (...) {
    Log(LogLevel::Error, "Update aborted by an unexpected error.");
    EndRun(true);
  }
}

UpdateController::UpdateController() : impl_(std::make_unique<Impl>()) {
  impl_->logger = std::make_unique<Logger>();
  impl_->logger->SetMaximumDetail(LogLevel::Debug);
  try {
    impl_->pnpProvider = std::make_unique<util::CameraHotplug>();
  } catch (const std::exception& e) {
    // The logger has no sinks yet; front ends notice the missing provider themselves.
    impl_->Log(LogLevel::Debug, std::string("Unable to create Windows PnP provider: ") + e.what());
  }
}

UpdateController::~UpdateController() {
  if (impl_->worker.valid()) impl_->worker.wait();
  impl_->tasks.clear();
  impl_->pnpProvider.reset();
  impl_->logger.reset();
}

bool UpdateController::RegisterTask(std::unique_ptr<IUpdateTask> task) {
  // The worker walks the list without a lock, so it must not change under a run.
  if (!task || impl_->IsRunning()) return false;
  std::string id = task->GetId();
  if (impl_->FindTask(id) != nullptr) return false;
  impl_->tasks.emplace_back(std::move(id), Impl::TaskInfo(std::move(task)));
  return true;
}

std::vector<const IUpdateTask*> UpdateController::GetTasks() const {
  std::vector<const IUpdateTask*> result;
  result.reserve(impl_->tasks.size());
  for (const auto& entry : impl_->tasks) result.push_back(entry.second.task.get());
  return result;
}

std::vector<IUpdateTask*> UpdateController::GetMutableTasks() {
  std::vector<IUpdateTask*> result;
  result.reserve(impl_->tasks.size());
  for (auto& entry : impl_->tasks) result.push_back(entry.second.task.get());
  return result;
}

util::ILogger* UpdateController::GetLogger() const { return impl_->logger.get(); }

util::IPnpProvider* UpdateController::GetPnpProvider() const { return impl_->pnpProvider.get(); }

bool UpdateController::SetTaskImageProvider(std::string id,
                                            std::unique_ptr<IImageProvider> provider) {
  Impl::Entry* entry = impl_->FindTask(id);
  if (entry == nullptr) return false;
  entry->second.task->SetImageProvider(std::move(provider));
  return true;
}

bool UpdateController::SetTaskProperty(std::string id, TaskPropertyId property,
                                       const TaskPropertyValue& value) {
  if (impl_->IsRunning()) return false;
  Impl::Entry* entry = impl_->FindTask(id);
  if (entry == nullptr) return false;
  const bool stored = entry->second.task->SetProperty(property, value);
  if (stored && property == TaskPropertyId::DryRunMode) entry->second.dryRun = value.flag;
  return stored;
}

bool UpdateController::IsTaskEnabled(std::string id) const {
  const Impl::Entry* entry = impl_->FindTask(id);
  return entry != nullptr && entry->second.enabled;
}

bool UpdateController::SetTaskEnabled(std::string id, bool enabled) {
  if (impl_->IsRunning() && !impl_->updaterRelaunch) return false;
  Impl::Entry* entry = impl_->FindTask(id);
  if (entry == nullptr) return false;
  entry->second.enabled = enabled;
  return true;
}

bool UpdateController::StartUpdate() {
  if (impl_->state.load() != ControllerState::Idle) return false;
  bool anyEnabled = false;
  bool multipleDevices = false;
  for (auto& entry : impl_->tasks) {
    if (entry.second.enabled) anyEnabled = true;
    if (entry.second.task->GetDeviceInfo(false).multipleDevices) multipleDevices = true;
  }
  // Every image the bundle has must be usable, whether its task is enabled or not, before the
  // first task writes anything: a run with one that is not fails at once.
  impl_->unusableImages.clear();
  for (auto& entry : impl_->tasks) {
    if (!entry.second.task->CanUseImage()) impl_->unusableImages.push_back(entry.second.task.get());
  }
  if (!impl_->unusableImages.empty()) anyEnabled = true;
  if (!anyEnabled) {
    impl_->Log(LogLevel::Warning, "No enabled tasks. Nothing to do.");
    impl_->errorCode = errorcode::kNoEnabledUpdates;
    return false;
  }
  if (multipleDevices) {
    impl_->Log(LogLevel::Warning, "Multiple devices detected");
    impl_->Log(LogLevel::Error, kOneCameraAtATime);
    impl_->errorCode = errorcode::kMultipleDeviceFail;
    return false;
  }
  // A previous worker has set its final state already; let it return before its successor
  // starts, so its last write cannot land in the new run.
  if (impl_->worker.valid()) impl_->worker.wait();
  impl_->runGuard = impl_->guard;
  if (impl_->runGuard) impl_->runGuard->RunStarting();
  impl_->ended.Reset();
  impl_->state = ControllerState::Running;
  impl_->currentTask = nullptr;
  impl_->miracastTask = nullptr;
  impl_->worker = std::async([impl = impl_.get()] { impl->RunPassGuarded(); });
  return true;
}

bool UpdateController::CanPerformUpdate() {
  if (impl_->IsRunning()) return true;
  util::Result power = util::powercheck::CanPerformUpdate();
  if (!power) {
    impl_->errorCode = static_cast<int>(power.GetError());
    return false;
  }
  for (auto& entry : impl_->tasks) {
    if (!entry.second.enabled) continue;
    if (!entry.second.task->CanPerformUpdate()) {
      impl_->errorCode = entry.second.task->GetErrorCode();
      return false;
    }
  }
  return true;
}

int UpdateController::GetErrorCode() const {
  const int own = impl_->errorCode;
  if (own != errorcode::kNone) return own;
  for (const auto& entry : impl_->tasks) {
    if (!entry.second.enabled) continue;
    const int code = entry.second.task->GetErrorCode();
    if (code != errorcode::kNone) return code;
  }
  return -1;
}

void UpdateController::Reset() {
  if (impl_->IsRunning()) return;
  for (auto& entry : impl_->tasks) entry.second.task->Reset();
  impl_->state = ControllerState::Idle;
  impl_->errorCode = errorcode::kNone;
}

int UpdateController::GetCurrentOperationProgress() const {
  const IUpdateTask* current = impl_->currentTask;
  return current == nullptr ? -1 : current->GetUpdateProgress();
}

int UpdateController::GetCurrentOperationProgress(std::string& taskId) const {
  const IUpdateTask* current = impl_->currentTask;
  if (current == nullptr) return -1;
  taskId = current->GetId();
  const std::string group = GroupOf(taskId);
  if (group.empty()) return -1;
  int sum = 0;
  int count = 0;
  for (const auto& entry : impl_->tasks) {
    if (!entry.second.enabled || GroupOf(entry.first) != group) continue;
    sum += entry.second.task->GetUpdateProgress();
    ++count;
  }
  // The current task may have been disabled meanwhile (allowed under updaterRelaunch).
  if (count == 0) return -1;
  return sum / count;
}

int UpdateController::GetTotalProgress() const {
  switch (impl_->state.load()) {
    case ControllerState::Succeeded:
    case ControllerState::Failed: return 100;
    case ControllerState::Idle: return -1;
    case ControllerState::Running: break;
  }
  int sum = 0;
  int count = 0;
  for (const auto& entry : impl_->tasks) {
    if (!entry.second.enabled) continue;
    sum += entry.second.task->GetUpdateProgress();
    ++count;
  }
  if (count == 0) return -1;
  return sum / count;
}

bool UpdateController::GetUpdateResult(bool& ok) const {
  const ControllerState state = impl_->state;
  if (state != ControllerState::Succeeded && state != ControllerState::Failed) return false;
  ok = state == ControllerState::Succeeded;
  return true;
}

bool UpdateController::WaitForUpdateResult(std::chrono::milliseconds limit, bool& ok) {
  if (GetUpdateResult(ok)) return true;
  impl_->ended.WaitFor(limit);
  return GetUpdateResult(ok);
}

bool UpdateController::IsIdle() { return !impl_->IsRunning(); }

bool UpdateController::IsDeviceInteresting(const std::string& devicePath) const {
  static const std::regex kIdPattern("VID_([[:xdigit:]]{4})&PID_([[:xdigit:]]{4})",
                                     std::regex::ECMAScript);
  std::smatch match;
  if (!std::regex_search(devicePath, match, kIdPattern)) return false;
  const unsigned short vendorId = ParseHexId(match[1].str());
  const unsigned short productId = ParseHexId(match[2].str());
  if (vendorId == 0 || productId == 0) return false;
  for (const auto& entry : impl_->tasks) {
    if (entry.second.task->IsDeviceInteresting(vendorId, productId)) return true;
  }
  return false;
}

void UpdateController::RevertToDefaultMode() {
  if (impl_->IsRunning()) return;
  for (auto& entry : impl_->tasks) entry.second.task->RevertToDefaultMode();
}

void UpdateController::SetStartedByLauncher(bool startedByLauncher) {
  impl_->startedByLauncher = startedByLauncher;
}

void UpdateController::SetUpdaterRelaunch(bool updaterRelaunch) {
  impl_->updaterRelaunch = updaterRelaunch;
}

bool UpdateController::SetMiravoltInfo(bool isMiravolt) {
  Impl::Entry* entry = impl_->FindTask("eeprom");
  return entry != nullptr && entry->second.task->SetMiravoltInfo(isMiravolt);
}

bool UpdateController::IsMiravolt(bool& isMiravolt) {
  // Asks by the task's own id, which SetId may have changed since registration.
  for (auto& entry : impl_->tasks) {
    if (entry.second.task->GetId() == "eeprom")
      return entry.second.task->DetectIsMiravolt(isMiravolt);
  }
  return false;
}

std::string UpdateController::GetStoredBleName() { return impl_->storedBleName; }

bool UpdateController::GetBleDeviceName(std::string& name) {
  bool result = false;
  for (auto& entry : impl_->tasks) {
    if (entry.first != "audio") continue;
    result = entry.second.task->ReadBleDeviceName(name);
    if (result) impl_->storedBleName = name;
  }
  return result;
}

bool UpdateController::SetBleDeviceName(std::string name) {
  bool result = false;
  for (auto& entry : impl_->tasks) {
    if (entry.first != "audio") continue;
    result = entry.second.task->WriteBleDeviceName(name);
  }
  return result;
}

std::string UpdateController::GetTargetVersion(std::string key) const {
  if (key.find("micpod") != std::string::npos) {
    key = "micpod";
  } else if (key.find("splitter") != std::string::npos) {
    key = "splitter";
  }
  const std::string& summary = impl_->tamrelTargetVersion;
  if (key.size() > summary.size()) return {};
  const std::size_t at = summary.find(key);
  if (at == std::string::npos) return {};
  const std::size_t begin = at + key.size();
  const std::size_t end = summary.find('>', begin);
  if (end == std::string::npos) return {};
  return summary.substr(begin, end - begin);
}

void UpdateController::SetTamrelTargetVersion(std::string text) {
  impl_->tamrelTargetVersion = std::move(text);
}

std::string UpdateController::GetTamrelTargetVersion() { return impl_->tamrelTargetVersion; }

void UpdateController::SetRunGuard(std::shared_ptr<IRunGuard> guard) {
  if (impl_->IsRunning()) return;
  impl_->guard = std::move(guard);
}

void UpdateController::SetState(ControllerState state) {
  impl_->state = state;
  if (state == ControllerState::Succeeded || state == ControllerState::Failed) {
    impl_->ended.Set();
  } else {
    impl_->ended.Reset();
  }
}

std::unique_ptr<IUpdateController> CreateUpdateController() {
  return std::make_unique<UpdateController>();
}

}  // namespace zentrova::fwupdate::controller
