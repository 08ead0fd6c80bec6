#pragma once
// Keeps every signal that would end the process (INT, TERM, HUP, QUIT, USR1, PIPE, ALRM, the
// real-time ones, ...; KILL cannot be held) from ending it while firmware is being written:
// during a write the first one prints a notice once and asks for a stop after the current
// step; outside a write they act as they always have. Signals a fault raises in the thread
// itself (SEGV, BUS, FPE, ILL, ABRT, TRAP, SYS) are left alone. One guard per process, made
// before the process starts other threads: they inherit the blocked signals, and the guard's
// own thread takes them.
#include <functional>
#include <mutex>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

namespace zentrova::fwupdate::app {

class InterruptGuard {
 public:
  using Notice = std::function<void(const std::string& message)>;

  static constexpr const char* kNotice =
      "The camera's firmware is being written; stopping now could leave it unusable. Stopping "
      "after the current step.";

  // Blocks those signals in the calling thread (a signal the process ignores stays as it is)
  // and starts the thread that takes them.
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
  // Something other than a signal (the window lost its display) asks for the same stop, with
  // `message` as its notice.
  void RequestStop(const std::string& message);
  // The signals the guard holds during a write, whatever the process does with them now.
  static std::vector<int> HeldSignals();
  // Broken pipes become write errors for the whole process (EPIPE), which the writer handles,
  // instead of ending it.
  static void IgnoreBrokenPipes();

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
