#pragma once
// What an update run did to each task, as the guards of the run see it: the rows of the update
// history (opened before the first write, completed after the check of what the camera shows)
// and the outcome of each task for the face that reports it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/UpdateHistory.h"
#include "core/ILogger.h"
#include "core/IUpdateController.h"

namespace zentrova::fwupdate::app {

struct TaskOutcome {
  std::string taskId;
  std::string result;  // UpdateHistory::kSucceeded, kFailed or kNotRun
  std::optional<int> errorCode;
  std::string note;                  // what the camera showed afterwards
  std::optional<double> durationMs;  // from the task's first write to its end
};

class RunRecorder {
 public:
  // `controller` and `logger` are not owned and outlive this. The store lives in
  // `stateDirectory`; an empty one keeps no history (outcomes are still recorded).
  RunRecorder(IUpdateController* controller, util::ILogger* logger, std::string stateDirectory);
  ~RunRecorder();
  RunRecorder(const RunRecorder&) = delete;
  RunRecorder& operator=(const RunRecorder&) = delete;

  // Closes the rows a killed run left open on the cameras the tasks see now, against each
  // task's live version; the cameras of `busySerials` (another updater holds them) are left.
  void CloseInterrupted(const std::vector<std::string>& busySerials);

  // The guard's calls, in the controller's order.
  void RunStarting();
  void TaskStarting(const IUpdateTask& task);
  void TaskEnded(const IUpdateTask& task);
  void RunEnded();

  // The outcome of each task of the last run that has ended, in the run's order.
  std::vector<TaskOutcome> Outcomes() const;

 private:
  struct Entry {
    std::string taskId;
    std::string imageVersion;
    std::optional<std::int64_t> row;
    std::optional<std::chrono::steady_clock::time_point> started;
    std::optional<std::chrono::steady_clock::time_point> ended;
  };

  // The store, opened at the first use; one warning line when it cannot be, then none.
  UpdateHistory* StoreLocked();
  void Warn(const std::string& what, const std::string& error);
  const IUpdateTask* FindTask(const std::string& id) const;
  // `checked`: the controller has read the camera again after the pass.
  TaskOutcome Judge(const Entry& entry, bool checked) const;
  static bool TaskSucceeded(const IUpdateTask& task);

  IUpdateController* controller_;
  util::ILogger* logger_;
  const std::string directory_;
  mutable std::mutex mutex_;
  std::unique_ptr<UpdateHistory> store_;
  bool storeTried_ = false;
  bool warned_ = false;
  std::vector<Entry> entries_;
  std::vector<TaskOutcome> outcomes_;
  std::set<std::int64_t> ownRows_;  // rows of this process: never closed as interrupted
};

}  // namespace zentrova::fwupdate::app
