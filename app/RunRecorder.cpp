#include "app/RunRecorder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <utility>

#include "base/ErrorCode.h"
#include "base/Sha256.h"
#include "platform/Bundle.h"

namespace zentrova::fwupdate::app {

using util::LogLevel;

namespace {

std::string UpperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The digest of the bundle's image of a task, the file its image provider sends; empty when it
// cannot be read.
std::string ImageDigest(const std::string& taskId) {
  const std::optional<std::string> path =
      platform::Bundle::Main().PathForResource(UpperCase(taskId), "bin");
  if (!path) return {};
  std::ifstream in(*path, std::ios::binary);
  if (!in) return {};
  util::Sha256 hash;
  char buffer[1 << 16];
  while (in) {
    in.read(buffer, sizeof buffer);
    hash.Update(reinterpret_cast<const std::uint8_t*>(buffer),
                static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return {};
  return hash.HexDigest();
}

std::string Shown(const std::string& version) { return version.empty() ? "no version" : version; }

}  // namespace

RunRecorder::RunRecorder(IUpdateController* controller, util::ILogger* logger,
                         std::string stateDirectory)
    : controller_(controller), logger_(logger), directory_(std::move(stateDirectory)) {}

RunRecorder::~RunRecorder() = default;

UpdateHistory* RunRecorder::StoreLocked() {
  if (!storeTried_ && !directory_.empty()) {
    storeTried_ = true;
    std::string error;
    store_ = UpdateHistory::Open(directory_, error);
    if (!store_) Warn("cannot be opened", error);
  }
  return store_.get();
}

void RunRecorder::Warn(const std::string& what, const std::string& error) {
  if (warned_ || logger_ == nullptr) return;
  warned_ = true;
  logger_->Log(LogLevel::Warning,
               "The update history " + what + " (" + error + "); the update goes on without it.");
}

const IUpdateTask* RunRecorder::FindTask(const std::string& id) const {
  for (const IUpdateTask* task : controller_->GetTasks()) {
    if (task->GetId() == id) return task;
  }
  return nullptr;
}

void RunRecorder::CloseInterrupted(const std::vector<std::string>& busySerials) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::set<std::string> done;
  for (const IUpdateTask* task : controller_->GetTasks()) {
    const DeviceInfo device = task->GetDeviceInfo(false);
    if (!device.valid || done.count(device.serial) > 0) continue;
    if (std::find(busySerials.begin(), busySerials.end(), device.serial) != busySerials.end()) {
      continue;
    }
    done.insert(device.serial);
    UpdateHistory* store = StoreLocked();
    if (store == nullptr) return;
    std::string error;
    const std::vector<HistoryRow> rows = store->OpenRows(device.serial, error);
    if (!error.empty()) {
      Warn("cannot be read", error);
      return;
    }
    for (const HistoryRow& row : rows) {
      if (ownRows_.count(row.id) > 0) continue;
      const IUpdateTask* rowTask = FindTask(row.task);
      const DeviceInfo now = rowTask ? rowTask->GetDeviceInfo(false) : DeviceInfo{};
      const std::string note =
          std::string("interrupted: the camera now reports ") +
          (now.valid ? Shown(now.version) : std::string("no version for this task"));
      if (!store->Complete(row.id, UpdateHistory::Timestamp(), UpdateHistory::kInterrupted,
                           std::nullopt, note, error)) {
        Warn("cannot be written", error);
        return;
      }
      if (logger_ != nullptr) {
        logger_->Log(LogLevel::Info, "Update history: the run of task '" + row.task +
                                         "' on camera " + row.serial + " begun " + row.startedAt +
                                         " was " + note + ".");
      }
    }
  }
}

void RunRecorder::RunStarting() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
  const std::string now = UpdateHistory::Timestamp();
  for (const IUpdateTask* task : controller_->GetTasks()) {
    const std::string id = task->GetId();
    if (!controller_->IsTaskEnabled(id)) continue;
    Entry entry;
    entry.taskId = id;
    const DeviceInfo device = task->GetDeviceInfo(false);
    const ImageInfo image = task->GetImageInfo();
    entry.imageVersion = image.valid ? image.version : "";
    if (UpdateHistory* store = StoreLocked()) {
      HistoryRow row;
      row.serial = device.serial;
      row.task = id;
      row.versionBefore = device.valid ? device.version : "";
      row.imageVersion = entry.imageVersion;
      row.imageSha256 = ImageDigest(id);
      row.startedAt = now;
      std::string error;
      entry.row = store->Begin(row, error);
      if (entry.row) {
        ownRows_.insert(*entry.row);
      } else {
        Warn("cannot be written", error);
      }
    }
    entries_.push_back(std::move(entry));
  }
}

void RunRecorder::TaskStarting(const IUpdateTask& task) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Entry& entry : entries_) {
    if (entry.taskId != task.GetId()) continue;
    // A task run again (a retry) counts from its first start.
    if (!entry.started) entry.started = std::chrono::steady_clock::now();
    if (entry.row && store_) {
      std::string error;
      if (!store_->MarkStarted(*entry.row, UpdateHistory::Timestamp(), error)) {
        Warn("cannot be written", error);
      }
    }
  }
}

void RunRecorder::TaskEnded(const IUpdateTask& task) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Entry& entry : entries_) {
    if (entry.taskId == task.GetId()) entry.ended = std::chrono::steady_clock::now();
  }
}

TaskOutcome RunRecorder::Judge(const Entry& entry, bool checked) const {
  TaskOutcome outcome;
  outcome.taskId = entry.taskId;
  const IUpdateTask* task = FindTask(entry.taskId);
  if (task == nullptr || !entry.started) {
    outcome.result = UpdateHistory::kNotRun;
    return outcome;
  }
  if (entry.ended) {
    outcome.durationMs =
        std::chrono::duration<double, std::milli>(*entry.ended - *entry.started).count();
  }
  if (!TaskSucceeded(*task)) {
    outcome.result = UpdateHistory::kFailed;
    const int code = task->GetErrorCode();
    if (code != util::errorcode::kNone) outcome.errorCode = code;
    return outcome;
  }
  outcome.result = UpdateHistory::kSucceeded;
  if (!checked) {
    outcome.note = "the task reported success; the run ended before the camera was checked";
    return outcome;
  }
  // The controller has just read the camera again for its check: this is that record.
  const DeviceInfo device = task->GetDeviceInfo(false);
  const VersionComparator compare = task->GetVersionComparator();
  const bool shows =
      device.valid && !device.version.empty() &&
      (entry.imageVersion.empty() ||
       (compare && compare(device.version, entry.imageVersion) == VersionRelation::Same));
  if (!shows) {
    outcome.result = UpdateHistory::kFailed;
    outcome.errorCode = util::errorcode::kDeviceVersionMismatch;
    outcome.note = "expected " + entry.imageVersion + ", the camera reports " +
                   (device.valid ? Shown(device.version) : "nothing");
    return outcome;
  }
  outcome.note = "the camera reports " + device.version;
  return outcome;
}

bool RunRecorder::TaskSucceeded(const IUpdateTask& task) {
  bool ok = true;
  if (!task.GetUpdateResult(ok) && task.GetErrorCode() != util::errorcode::kNone) ok = false;
  return ok;
}

void RunRecorder::RunEnded() {
  std::lock_guard<std::mutex> lock(mutex_);
  outcomes_.clear();
  // The controller checks what the camera shows only after a pass in which every task ran and
  // succeeded; after any other the camera is not read again here either (a read would be a
  // request the run never made).
  bool checked = true;
  for (const Entry& entry : entries_) {
    const IUpdateTask* task = FindTask(entry.taskId);
    if (task == nullptr || !entry.started || !TaskSucceeded(*task)) checked = false;
  }
  for (const Entry& entry : entries_) {
    TaskOutcome outcome = Judge(entry, checked);
    if (entry.row && store_) {
      std::string error;
      if (!store_->Complete(*entry.row, UpdateHistory::Timestamp(), outcome.result,
                            outcome.errorCode, outcome.note, error)) {
        Warn("cannot be written", error);
      }
    }
    outcomes_.push_back(std::move(outcome));
  }
}

std::vector<TaskOutcome> RunRecorder::Outcomes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return outcomes_;
}

}  // namespace zentrova::fwupdate::app
