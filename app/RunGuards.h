#pragma once
// The guards of a run that writes firmware, as the controller calls them: signals held off and
// the journal entry kept while a task writes, sleep and shutdown held off while the run lasts.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/InterruptGuard.h"
#include "app/RunRecorder.h"
#include "app/UpdateJournal.h"
#include "core/ILogger.h"
#include "core/IRunGuard.h"

namespace zentrova::platform {
class SleepInhibitor;
}

namespace zentrova::fwupdate::app {

class RunGuards : public IRunGuard {
 public:
  // Any of `interrupts`, `journal` and `recorder` may be missing; `logger` is not owned and
  // outlives this.
  RunGuards(util::ILogger* logger, InterruptGuard* interrupts,
            std::shared_ptr<UpdateJournal> journal, std::shared_ptr<RunRecorder> recorder = {});
  ~RunGuards() override;

  void RunStarting() override;
  void TaskStarting(const IUpdateTask& task) override;
  void TaskEnded(const IUpdateTask& task) override;
  void RunEnded() override;
  bool StopRequested() const override;

  static constexpr const char* kInhibitorWho = "zova-fwupdate";
  static constexpr const char* kInhibitorWhy = "Updating the camera's firmware";

 private:
  util::ILogger* logger_;
  InterruptGuard* interrupts_;
  std::shared_ptr<UpdateJournal> journal_;
  std::shared_ptr<RunRecorder> recorder_;
  std::mutex mutex_;
  std::unique_ptr<platform::SleepInhibitor> inhibitor_;
  std::optional<std::string> journalSerial_;  // the camera of the open entry
  bool journalWarned_ = false;
};

}  // namespace zentrova::fwupdate::app
