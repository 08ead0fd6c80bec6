#pragma once
// Keeps SIGINT, SIGTERM and SIGHUP from ending the process while firmware is being written:
// during a write the first one prints a notice once and asks for a stop after the current
// step; outside a write they act as they always have. One guard per process, made before the
// process starts other threads: they inherit the blocked signals, and the guard's own thread
// takes them.
#include <functional>
#include <mutex>
#include <signal.h>
#include <string>
#include <thread>

namespace zentrova::fwupdate::app {

class InterruptGuard {
 public:
  using Notice = std::function<void(const std::string& message)>;

  static constexpr const char* kNotice =
      "The camera's firmware is being written; stopping now could leave it unusable. Stopping "
      "after the current step.";

  // Blocks the three signals in the calling thread (a signal the process ignores stays as it
  // is) and starts the thread that takes them.
  InterruptGuard();
  // Stops that thread and unblocks the signals again in the calling thread.
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  // Where the notice goes; standard error until one is set.
  void SetNotice(Notice notice);
  // A firmware write begins or ends; they nest.
  void BeginWrite();
  void EndWrite();
  // A signal came during a write: the run is to stop before its next step.
  bool StopRequested() const;

 private:
  void Run();
  // The next signal taken from the signal descriptor; false when none is pending.
  bool ReadPending(int& signal);
  void PassOnLocked(int signal);
  // Marks the stop; the notice to show, once, outside the lock.
  Notice RequestStopLocked();

  sigset_t guarded_;
  sigset_t previousMask_;
  int signalFd_ = -1;
  int wakeFd_ = -1;
  mutable std::mutex mutex_;
  int writes_ = 0;
  bool stopRequested_ = false;
  bool noticeShown_ = false;
  Notice notice_;
  std::thread thread_;
};

}  // namespace zentrova::fwupdate::app
