/*
 * Stands between the window and the update controller: it creates the controller through run_,
 * decides which tasks are enabled, starts the update and reports events through delegation_.
 * InitializeController comes first, then InitializeTasks, which enables the tasks whose image is
 * newer than the device; PerformUpdate works on those flags. Hot-plug events are queued in
 * deviceChangeEvents_ until ProcessDeviceChangeEvents handles them together. The "amiracast" task
 * has a retry cycle of its own, driven by ResetMiracastTask and ended by work posted to the main
 * queue. Most methods do nothing, or return a plain default, without a controller.
 */
#include "gui/ZovaImpl.h"

#include <syslog.h>

#include <cctype>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "core/ErrorCodes.h"
#include "gui/PropertyListFile.h"
#include "gui/ZovaDelegation.h"
#include "platform/Bundle.h"
#include "platform/Dispatcher.h"

namespace zentrova::fwupdate::gui {

using util::LogLevel;

namespace {

const char kMiracastTaskId[] = "amiracast";

// A task without a comparator is a programming error and throws, instead of failing later when an
// empty comparator is called.
VersionComparator ComparatorOf(const IUpdateTask& task) {
  VersionComparator comparator = task.GetVersionComparator();
  if (!comparator) throw std::logic_error("Invalid version comparator returned by task");
  return comparator;
}

// Stops a value outside the four known verdicts before it is shown or used for a decision.
VersionRelation CheckedVerdict(VersionRelation verdict) {
  const int value = static_cast<int>(verdict);
  if (value < 0 || value > 3) throw std::logic_error("Unknown enum value");
  return verdict;
}

// The device's version goes first and the image's second, so Newer means that the image is newer.
// Swapping them would turn upgrades into downgrades.
VersionRelation Verdict(const IUpdateTask& task, const std::string& current,
                        const std::string& target) {
  return CheckedVerdict(ComparatorOf(task)(current, target));
}

std::string UpperCase(std::string text) {
  // std::toupper is defined for unsigned char values and EOF, so a negative char has to be
  // converted first.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The localized words for a verdict, shown in the window.
std::string RelationKey(VersionRelation verdict) {
  switch (verdict) {
    case VersionRelation::Undetermined: return "IDS_VERSION_UNKNOWN";
    case VersionRelation::Newer: return "IDS_VERSION_TARGETNEWER";
    case VersionRelation::Same: return "IDS_VERSION_SAME";
    case VersionRelation::Older: return "IDS_VERSION_SOURCENEWER";
  }
  // Reached when the value matches no case. Leaving out a default label lets the compiler warn
  // when a new verdict is not handled above.
  throw std::logic_error("Unknown enum value");
}

// The fixed English words ResetTaskInfo stores for a verdict.
std::string RelationSentence(VersionRelation verdict) {
  switch (verdict) {
    case VersionRelation::Undetermined: return "Unknown Version";
    case VersionRelation::Newer: return "Target is newer than Device version";
    case VersionRelation::Same: return "Target and Device have same version";
    case VersionRelation::Older: return "Target is Older than the device version";
  }
  throw std::logic_error("Unknown enum value");
}

// Image names as the user knows the components.
std::string VersionInfoImageName(const std::string& name) {
  if (name == "AMIRACAST") return "MIRACAST";
  if (name == "WAUDIO") return "AUDIO";
  return name;
}

}  // namespace

// run_ gets the member mainQueue_, because the parameter may already have been moved from. Members
// are initialized in the order of their declaration, so mainQueue_ must be declared before run_. A
// null queue means the current dispatcher. alive_ is the token by which posted work notices that
// this object is gone.
ZovaImpl::ZovaImpl(std::string logFilePath, std::string appVersion, bool stressMode,
                   app::ControllerFactory createController,
                   std::shared_ptr<platform::IDispatcher> mainQueue)
    : createdTime_(std::time(nullptr)),
      logFilePath_(std::move(logFilePath)),
      appVersion_(std::move(appVersion)),
      mainQueue_(mainQueue ? std::move(mainQueue) : platform::CurrentDispatcher()),
      run_(std::move(createController), mainQueue_),
      stressMode_(stressMode),
      alive_(std::make_shared<ZovaImpl*>(this)) {}

// The order matters: dropping delegation_ first means that nothing raised during the teardown is
// passed on from here, and releasing alive_ turns work still in the queue into a no-op. logger_
// came from run_, so it is cleared before the controller goes.
ZovaImpl::~ZovaImpl() {
  delegation_.reset();
  alive_.reset();
  logger_ = nullptr;
  run_.DestroyController();
}

void ZovaImpl::setDelegate(std::shared_ptr<ZovaDelegation> delegation) {
  delegation_ = std::move(delegation);
}

void ZovaImpl::Log(LogLevel level, const std::string& message) {
  if (logger_ != nullptr) logger_->Log(level, message);
}

// Has to be called before InitializeController, which installs the guards; InitializeTasks reads
// the same flag.
void ZovaImpl::UseRunGuards(app::InterruptGuard* interrupts) {
  guarded_ = true;
  interrupts_ = interrupts;
}

void ZovaImpl::InitializeController() {
  // Cleared first, so that after a failed creation Log stays silent instead of using the pointer
  // of an earlier controller.
  logger_ = nullptr;
  if (!run_.CreateController()) return;
  logger_ = run_.Logger();
  if (logger_ == nullptr) return;
  // A retry starts without the old problem; otherwise the device line would go on showing it after
  // the log file opens.
  logFileProblem_.clear();
  try {
    run_.AddLogFile(logFilePath_);
  } catch (const std::exception& failure) {
    // The log file is what failed, so the note goes to the system log.
    syslog(LOG_USER | LOG_ERR, "%s", "Falied");
    // Without its log the window sets up nothing else; it says so instead of "no camera".
    logFileProblem_ = failure.what();
    return;
  }
  if (guarded_) run_.InstallGuards(interrupts_);
  Log(LogLevel::Info, "\n\n>>>> Zova Firmware Update Tool (UI mode) version:" + appVersion_);
  if (!run_.RegisterBackend()) {
    Log(LogLevel::Info, "ERROR: Unable to register backend.");
    return;
  }
  // Reached when the backend is registered; a failed registration leaves the controller in place
  // but without image providers from here.
  run_.GiveImageProviders();
}

// Passes `this` to the provider as the event handler. Both this method and its counterpart get the
// provider from the controller, so unregistering has to happen while the controller still exists.
void ZovaImpl::RegisterForPnpNotification() {
  util::IPnpProvider* provider = controller() ? controller()->GetPnpProvider() : nullptr;
  if (provider == nullptr) {
    Log(LogLevel::Info, "Unable to get pnpProvider..");
    return;
  }
  provider->RegisterDeviceEventHandler(this);
}

void ZovaImpl::UnregisterForPnpNotification() {
  util::IPnpProvider* provider = controller() ? controller()->GetPnpProvider() : nullptr;
  if (provider == nullptr) {
    Log(LogLevel::Info, "Unable to get pnpProvider..");
    return;
  }
  provider->UnregisterDeviceEventHandler(this);
}

// Sets each task's enabled flag from a fresh reading: on when device and image are both valid and
// the image is newer, off otherwise. Earlier choices are overwritten, so this also serves as the
// refresh after a device change.
void ZovaImpl::InitializeTasks() {
  IUpdateController* c = controller();
  if (c == nullptr) return;
  for (const IUpdateTask* task : c->GetTasks()) {
    const std::string id = task->GetId();
    bool prepared = false;
    if (id == kMiracastTaskId) {
      // Disabled before PrepareDevice is tried: when that fails, `continue` skips the rest and the
      // task must not keep an old enabled flag. The retry event then asks for another attempt
      // later.
      c->SetTaskEnabled(id, false);
      if (!task->PrepareDevice()) {
        miracastQueryActive_ = true;
        if (delegation_) delegation_->delegateOnRetryGetDeviceVersionEvent();
        continue;
      }
      prepared = true;
    }
    // `prepared` is true just for the "amiracast" task, whose PrepareDevice has succeeded by now.
    const DeviceInfo device = task->GetDeviceInfo(prepared);
    const ImageInfo image = task->GetImageInfo();
    std::cout << id << "\n" << std::flush;
    bool enable = false;
    if (device.valid && image.valid) {
      enable = ComparatorOf(*task)(device.version, image.version) == VersionRelation::Newer;
    }
    c->SetTaskEnabled(id, enable);
  }
  // Comes after the loop, which writes the enabled flags and would override whatever was set
  // before it.
  if (guarded_) run_.ResumeInterruptedTasks();
}

// Rebuilds taskInfos_ from nothing, so callers must not keep references or iterators into it
// across this call. Without a controller it returns before the clearing and the old infos stay.
// canUpdate is for display here; the controller's enabled flags are not touched.
void ZovaImpl::GetTaskInfos() {
  IUpdateController* c = controller();
  if (c == nullptr) return;
  taskInfos_.clear();
  Log(LogLevel::Info, "\n\nGetTaskInfos");
  const platform::Bundle& bundle = platform::Bundle::Main();
  for (const IUpdateTask* task : c->GetTasks()) {
    ZovaTaskInfo info{task->GetDeviceInfo(false), task->GetImageInfo(), {}};
    if (info.device.valid && info.image.valid) {
      const VersionRelation verdict = Verdict(*task, info.device.version, info.image.version);
      info.details.relationText = bundle.LocalizedString(RelationKey(verdict));
      info.details.canUpdate = verdict == VersionRelation::Newer;
    }
    taskInfos_[task->GetId()] = std::move(info);
  }
}

// More than a query: it reads the tasks again and replaces taskInfos_.
bool ZovaImpl::HasConnectedDevices() {
  if (controller() == nullptr) return false;
  GetTaskInfos();
  for (const auto& entry : taskInfos_) {
    if (entry.second.device.valid) return true;
  }
  return false;
}

// An enabled flag alone is not enough, because it may have been set before the device went away;
// both infos must be valid in the fresh reading.
bool ZovaImpl::HasEnabledTasks() {
  GetTaskInfos();
  IUpdateController* c = controller();
  if (c == nullptr) return false;
  for (const auto& [id, info] : taskInfos_) {
    if (info.device.valid && info.image.valid && c->IsTaskEnabled(id)) return true;
  }
  return false;
}

// Asks the tasks directly and leaves taskInfos_ as it is. Without a controller the text is just
// the log path.
std::string ZovaImpl::getVersionInfo() {
  std::string text = "\nLog path: " + logFilePath_ + "\n";
  IUpdateController* c = controller();
  if (c == nullptr) return text;
  for (const IUpdateTask* task : c->GetTasks()) {
    const std::string id = task->GetId();
    const DeviceInfo device = task->GetDeviceInfo(false);
    const ImageInfo image = task->GetImageInfo();
    text += "\n\n" + UpperCase(id) + "\n";
    text += device.valid
                ? "    Device: " + device.name + "    Current Version: " + device.version + "\n"
                : std::string("    Device not found\n");
    text += image.valid ? "    Image: " + VersionInfoImageName(image.name) +
                              "    Target Version: " + image.version + "\n"
                        : std::string("    Image not found\n");
    if (device.valid && image.valid) {
      text += "    => " + VersionRelationText(Verdict(*task, device.version, image.version)) + "\n";
      if (c->IsTaskEnabled(id)) text += "    => Device will be updated\n";
    }
  }
  return text;
}

// Logs the disabled tasks as well, each with a yes or no, so the log shows why a component was
// left out of a run.
void ZovaImpl::ListEnabledTasks() {
  IUpdateController* c = controller();
  if (c == nullptr) {
    Log(LogLevel::Error, "[Impl::ListTasks] - controller_ pointer is null");
    return;
  }
  Log(LogLevel::Info, "Tasks:\n");
  for (const IUpdateTask* task : c->GetTasks()) {
    const std::string id = task->GetId();
    const bool miracast = id == kMiracastTaskId;
    const DeviceInfo device = task->GetDeviceInfo(false);
    const ImageInfo image = task->GetImageInfo();
    const std::string imageName =
        miracast && image.name == "AMIRACAST" ? std::string("MIRACAST") : image.name;
    Log(LogLevel::Info, "  " + task->GetName());
    Log(LogLevel::Info, std::string("    Enabled: ") + (c->IsTaskEnabled(id) ? "yes" : "no"));
    Log(LogLevel::Info,
        "    Device: " + (device.valid ? device.name + ", " + device.version : "(none)"));
    Log(LogLevel::Info,
        "    Image: " + (image.valid ? imageName + ", " + image.version : "(none)"));
    if (device.valid && image.valid) {
      // The "amiracast" task is compared by extraText1, as in ResetTaskInfo, although the lines
      // above log its version.
      const VersionRelation verdict = miracast ? Verdict(*task, device.extraText1, image.extraText1)
                                               : Verdict(*task, device.version, image.version);
      Log(LogLevel::Info, "    => " + VersionRelationText(verdict));
    }
  }
}

// Empty without a controller or an error code. The line feeds are added just when a description
// was found, so an empty result stays empty.
std::string ZovaImpl::ErrorDescription(bool withLineFeeds) const {
  std::string description;
  const int code = controller() ? controller()->GetErrorCode() : util::errorcode::kNone;
  if (code != util::errorcode::kNone && util::GetErrorCodeDescription(code, description) &&
      withLineFeeds) {
    description += "\n\n";
  }
  return description;
}

// Three checks stand before the update: a controller, no camera held elsewhere, and the tasks' own
// consent. Except for a missing controller, each failure reaches the delegate as text, and false
// means that no update is running. True means it has started, not that it has finished.
bool ZovaImpl::PerformUpdate() {
  Log(LogLevel::Info, "[PerformUpdate] - Starting update of the selected components ...");
  ListEnabledTasks();
  IUpdateController* c = controller();
  if (c == nullptr) return false;
  // Another updater is at work on the camera: this one stops before touching it.
  const std::vector<platform::CameraRefusal> busy = app::UpdateRun::BusyCameras();
  if (!busy.empty()) {
    std::string description;
    for (const platform::CameraRefusal& refusal : busy) {
      // Each refusal is logged, but the text is overwritten on every pass, so the delegate gets
      // the last one.
      description = app::UpdateRun::BusyCameraText(refusal) + ".";
      Log(LogLevel::Error, "[PerformUpdate] - " + app::UpdateRun::BusyCameraText(refusal) +
                               "; this update does not start.");
    }
    // The pointer is valid while `description` lives. That is enough because this event is
    // delivered at once; a posted one would need its own copy.
    if (delegation_) delegation_->delegateOnUpdateFailedWithError(description.c_str());
    return false;
  }
  if (!c->CanPerformUpdate()) {
    Log(LogLevel::Info, "[PerformUpdate] - One of the task reports update cannot proceed.");
    // Read before the Reset below, while the controller still has the error of the failed check.
    const std::string description = ErrorDescription(true);
    if (delegation_) delegation_->delegateOnUpdateFailedWithError(description.c_str());
    return false;
  }
  c->Reset();
  if (c->StartUpdate()) return true;
  Log(LogLevel::Info, "[PerformUpdate] - Unable to start update");
  const std::string description = ErrorDescription(false);
  if (delegation_) delegation_->delegateOnUpdateFailedWithError(description.c_str());
  return false;
}

// Outside stress mode EnableAllTasks does nothing, and this is the same as PerformUpdate with the
// current flags.
bool ZovaImpl::StartUpdateLoop() {
  EnableAllTasks();
  return PerformUpdate();
}

// Remembers the selection for later rounds of a stress run. It appends without clearing: a second
// call adds the same ids again, and ids saved earlier stay in the list.
void ZovaImpl::SaveEnabledTasks() {
  IUpdateController* c = controller();
  if (!stressMode_ || c == nullptr) return;
  for (const IUpdateTask* task : c->GetTasks()) {
    if (c->IsTaskEnabled(task->GetId())) savedEnabledTasks_.push_back(task->GetId());
  }
}

// Restores the saved selection and does not enable everything: with tasks A, B and C and just B
// saved, A and C end up off and B on. Without saved ids, each task ends up off.
void ZovaImpl::EnableAllTasks() {
  IUpdateController* c = controller();
  if (!stressMode_ || c == nullptr) return;
  for (const IUpdateTask* task : c->GetTasks()) c->SetTaskEnabled(task->GetId(), false);
  for (const std::string& id : savedEnabledTasks_) c->SetTaskEnabled(id, true);
}

void ZovaImpl::OnDeviceAdded(const std::string& devicePath) {
  QueueDeviceChange(devicePath, false);
}

void ZovaImpl::OnDeviceRemoved(const std::string& devicePath) {
  QueueDeviceChange(devicePath, true);
}

void ZovaImpl::QueueDeviceChange(const std::string& devicePath, bool removal) {
  // Stored before the delegate is told, because these two events are delivered at once and a
  // delegate that calls ProcessDeviceChangeEvents from there must find the entry.
  deviceChangeEvents_.push_back({devicePath, removal});
  Log(LogLevel::Info, std::string("Device ") + (removal ? "removal: " : "arrival: ") + devicePath);
  if (!delegation_) return;
  if (removal) {
    delegation_->delegateOnDeviceRemovedEvent();
  } else {
    delegation_->delegateOnDeviceAddedEvent();
  }
}

// Handles the whole queue as one change: one relevant path is enough, and several events lead to a
// single refresh.
void ZovaImpl::ProcessDeviceChangeEvents() {
  if (deviceChangeEvents_.empty()) return;
  IUpdateController* c = controller();
  bool relevant = false;
  if (c != nullptr) {
    for (const DeviceChangeEvent& event : deviceChangeEvents_) {
      if (c->IsDeviceInteresting(event.devicePath)) {
        relevant = true;
        break;
      }
    }
  }
  // Emptied before the idle check, so changes that come in during an update are dropped and not
  // kept for later. `relevant` can be true just with a controller, which is why the next line may
  // use `c`.
  deviceChangeEvents_.clear();
  if (!relevant || !c->IsIdle()) return;
  Log(LogLevel::Info, "Detected device changes. Updating device status ...");
  c->Reset();
  InitializeTasks();
  if (delegation_) delegation_->delegateOnRefreshCurrentView();
}

// Reads one task again and sets its enabled flag to match the verdict. When the device or the
// image is invalid, the flag keeps its value and the details stay empty.
void ZovaImpl::ResetTaskInfo(IUpdateTask* task, bool& /*unused*/) {
  if (task == nullptr) return;
  const std::string id = task->GetId();
  ZovaTaskInfo info{task->GetDeviceInfo(false), task->GetImageInfo(), {}};
  if (info.device.valid && info.image.valid) {
    const VersionRelation verdict =
        id == kMiracastTaskId ? Verdict(*task, info.device.extraText1, info.image.extraText1)
                              : Verdict(*task, info.device.version, info.image.version);
    info.details.relationText = RelationSentence(verdict);
    info.details.canUpdate = verdict == VersionRelation::Newer;
    const std::string flag = info.details.canUpdate ? "1" : "0";
    Log(LogLevel::Info,
        "[ResetTaskInfo] - canUpdate: " + flag + " Task: " + id + " CanUpdate: " + flag);
    if (controller() != nullptr) controller()->SetTaskEnabled(id, info.details.canUpdate);
  }
  auto entry = taskInfos_.find(id);
  // A task that GetTaskInfos has not listed yet is not added, and the delegate hears nothing about
  // it.
  if (entry == taskInfos_.end()) return;
  entry->second = std::move(info);
  if (!delegation_) return;
  // This event is posted to the GUI thread's queue, while the refresh below is delivered at once
  // and does not wait for it.
  delegation_->delegateOnUiShouldUpdateEvent();
  delegation_->delegateOnRefreshCurrentView();
}

// One round of the version query for the "amiracast" task: it resets the task, reads the device
// again and either ends the query or asks the delegate for another try. It does nothing while the
// controller is busy, and returns after the first matching task.
void ZovaImpl::ResetMiracastTask() {
  IUpdateController* c = controller();
  if (c == nullptr || !c->IsIdle()) return;
  for (IUpdateTask* task : c->GetMutableTasks()) {
    if (task->GetId() != kMiracastTaskId) continue;
    task->Reset();
    const DeviceInfo device = task->GetDeviceInfo(false);
    const bool missing =
        !device.valid || device.version == "(unknown)" || device.version == "00000-0000";
    // The low 16 bits of extraNumber can end the query even without a version: 0x10008 gives 8 and
    // stops it, 0x10007 gives 7 and tries again.
    if (!missing || (device.extraNumber & 0xFFFF) > 7) {
      PostStopMiracastQuery();
    } else {
      miracastQueryActive_ = true;
      ++miracastRetryCount_;
      // Counting from 0, the first seven rounds just ask again and the eighth reverts the task.
      // miracastReverted_ keeps the ninth and later rounds from repeating that until the query is
      // stopped.
      if (miracastRetryCount_ >= 8 && !miracastReverted_) {
        miracastReverted_ = true;
        task->RevertToDefaultMode();
      }
      if (delegation_) delegation_->delegateOnRetryGetDeviceVersionEvent();
    }
    bool unused = false;
    // Runs after both outcomes, so the enabled flag and the window follow the new reading even
    // while the query goes on.
    ResetTaskInfo(task, unused);
    return;
  }
}

void ZovaImpl::StopMiracastVersionQuery() { PostStopMiracastQuery(); }

// The counters and flags change when the posted work runs, not when this returns. The work holds a
// weak pointer to alive_, so if it comes up after the destructor it finds the token gone and
// touches nothing.
void ZovaImpl::PostStopMiracastQuery() {
  mainQueue_->Post([weak = std::weak_ptr<ZovaImpl*>(alive_)] {
    const std::shared_ptr<ZovaImpl*> alive = weak.lock();
    if (!alive) return;
    ZovaImpl& self = **alive;
    if (self.delegation_) self.delegation_->delegateOnShouldStopMiracastTimer();
    self.miracastRetryCount_ = 0;
    self.miracastReverted_ = false;
    self.miracastQueryActive_ = false;
    if (self.delegation_) self.delegation_->delegateOnWaitDialogShouldDisplayEvent(false);
  });
}

// The return value says whether Brand.plist was found, and isMiravolt is written just in that
// case. A file that can't be read gives false in isMiravolt, and so does a boolean member, because
// ReadStringDictionary keeps strings alone; the value has to be the string "1".
bool ZovaImpl::isMiravoltExe(bool& isMiravolt) {
  const std::optional<std::string> path =
      platform::Bundle::Main().PathForResource("Brand", "plist");
  if (!path) return false;
  const std::optional<StringDictionary> brand = ReadStringDictionary(*path);
  const auto value = brand ? brand->find("miravolt") : StringDictionary::const_iterator();
  // `brand` is tested first, because without a dictionary `value` is an empty iterator that must
  // not be compared or followed.
  isMiravolt = brand && value != brand->end() && value->second == "1";
  return true;
}

// Text given before InitializeController has obtained a logger is dropped.
void ZovaImpl::AppendToLog(std::string text, LogLevel level) {
  if (logger_ != nullptr) logger_->Log(level, std::move(text));
}

}  // namespace zentrova::fwupdate::gui
