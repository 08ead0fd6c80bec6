#pragma once
// What guards a run that writes firmware: the controller tells it when the run and each task
// begin and end, and asks it between tasks whether the run is to stop.
#include "core/IUpdateTask.h"

namespace zentrova::fwupdate {

class IRunGuard {
 public:
  virtual ~IRunGuard() = default;
  // On the front end's thread, once the controller has accepted the start.
  virtual void RunStarting() = 0;
  // On the worker, right before and right after the task's PerformUpdate (which writes to the
  // device from its first request to the reboot). Every TaskStarting is followed by TaskEnded.
  virtual void TaskStarting(const IUpdateTask& task) = 0;
  virtual void TaskEnded(const IUpdateTask& task) = 0;
  // On the worker, after the last task (or the one that ended the run), before the final state.
  virtual void RunEnded() = 0;
  // Asked before each enabled task: true skips it and every later one.
  virtual bool StopRequested() const = 0;
};

}  // namespace zentrova::fwupdate
