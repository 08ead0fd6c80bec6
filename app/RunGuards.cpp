#include "app/RunGuards.h"

#include <utility>

#include "platform/SleepInhibitor.h"

namespace zentrova::fwupdate::app {

using util::LogLevel;

RunGuards::RunGuards(util::ILogger* logger, InterruptGuard* interrupts,
                     std::shared_ptr<UpdateJournal> journal, std::shared_ptr<RunRecorder> recorder)
    : logger_(logger),
      interrupts_(interrupts),
      journal_(std::move(journal)),
      recorder_(std::move(recorder)) {}

// Defined here, where SleepInhibitor is a complete type, as the unique_ptr needs to delete it.
RunGuards::~RunGuards() = default;

void RunGuards::RunStarting() {
  // Before the worker exists, so before its first write: the history's rows of the run.
  if (recorder_) recorder_->RunStarting();
  std::string error;
  std::unique_ptr<platform::SleepInhibitor> inhibitor =
      platform::SleepInhibitor::Acquire(kInhibitorWho, kInhibitorWhy, error);
  if (!inhibitor) {
    logger_->Log(LogLevel::Info,
                 "Sleep and shutdown are not held off during the update (" + error + ").");
  }
  std::lock_guard<std::mutex> lock(mutex_);
  inhibitor_ = std::move(inhibitor);
}

void RunGuards::TaskStarting(const IUpdateTask& task) {
  if (recorder_) recorder_->TaskStarting(task);
  if (journal_) {
    const DeviceInfo device = task.GetDeviceInfo(false);
    std::string error;
    if (device.valid && journal_->Begin(device.serial, task.GetId(), error)) {
      std::lock_guard<std::mutex> lock(mutex_);
      journalSerial_ = device.serial;
    } else if (device.valid && !journalWarned_) {
      journalWarned_ = true;
      logger_->Log(LogLevel::Warning, "An interrupted update cannot be resumed: " + error);
    }
  }
  if (interrupts_) interrupts_->BeginWrite();
}

void RunGuards::TaskEnded(const IUpdateTask& task) {
  if (interrupts_) interrupts_->EndWrite();
  if (recorder_) recorder_->TaskEnded(task);
  std::optional<std::string> serial;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    serial = std::exchange(journalSerial_, std::nullopt);
  }
  if (!journal_ || !serial) return;
  std::string error;
  if (!journal_->End(*serial, error)) {
    logger_->Log(LogLevel::Warning, "The update journal entry cannot be removed: " + error);
  }
}

void RunGuards::RunEnded() {
  // After the controller's check of what the camera shows.
  if (recorder_) recorder_->RunEnded();
  std::lock_guard<std::mutex> lock(mutex_);
  inhibitor_.reset();
}

bool RunGuards::StopRequested() const { return interrupts_ && interrupts_->StopRequested(); }

}  // namespace zentrova::fwupdate::app
