// The signal guard in a child process of its own: during a write a stop signal is a stop
// request with one notice; outside a write it ends the process as it always did.
#include "app/InterruptGuard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace zentrova::fwupdate::app {
namespace {

// The guard's thread takes the signal a moment later: wait for its answer, in real time.
bool StopArrives(const InterruptGuard& guard) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!guard.StopRequested()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

[[noreturn]] void SignalsDuringThenAfterAWrite(int signal) {
  InterruptGuard guard;
  guard.SetNotice(
      [](const std::string& message) { std::fprintf(stderr, "[%s]", message.c_str()); });
  // A thread started after the guard, as the controller's worker is, inherits the mask.
  std::thread worker([&] {
    guard.BeginWrite();
    kill(getpid(), signal);
    if (!StopArrives(guard)) std::_Exit(3);
    kill(getpid(), signal);  // a second one: no second notice
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    guard.EndWrite();
  });
  worker.join();
  std::fprintf(stderr, "written;");
  kill(getpid(), signal);  // outside a write: the end, as without a guard
  std::this_thread::sleep_for(std::chrono::seconds(10));
  std::_Exit(4);
}

TEST(InterruptGuardDeathTest, AStopSignalDuringAWriteIsAStopRequestOutsideItTheEnd) {
  // Every one the guard holds: the usual three, QUIT, USR1, PIPE, ALRM, ... and the real-time
  // ones (PIPE too, in a process that does not ignore it).
  const std::vector<int> held = InterruptGuard::HeldSignals();
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGXCPU,
                     SIGXFSZ, SIGVTALRM, SIGPROF, SIGRTMIN, SIGRTMAX}) {
    EXPECT_NE(std::find(held.begin(), held.end(), signal), held.end()) << signal;
  }
  // A fault's own signals stay unblocked, or their report would be lost.
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGKILL, SIGSTOP}) {
    EXPECT_EQ(std::find(held.begin(), held.end(), signal), held.end()) << signal;
  }
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);  // QUIT, XCPU and XFSZ would dump core
  for (int signal : held) {
    SCOPED_TRACE(signal);
    EXPECT_EXIT(SignalsDuringThenAfterAWrite(signal), ::testing::KilledBySignal(signal),
                "^\\[The camera's firmware is being written; stopping now could leave it "
                "unusable\\. Stopping after the current step\\.\\]written;$");
  }
}

std::atomic<bool> markerTaken{false};

// Waits until the guard's thread has passed on a marker signal sent now, outside a write. The
// kernel hands out pending standard signals before real-time ones, so by then every signal
// sent earlier has been taken too, and one passed on would have ended the process.
bool GuardThreadCaughtUp() {
  markerTaken = false;
  kill(getpid(), SIGRTMAX);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!markerTaken) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void InstallMarker() {
  // A handler, not SIG_IGN: the guard holds it and passes it on to the handler.
  struct sigaction marker {};
  marker.sa_handler = [](int) { markerTaken = true; };
  sigaction(SIGRTMAX, &marker, nullptr);
}

// A write that ends right after the signal came: the guard's thread may not have taken it yet,
// and it still counts as a signal during the write (a stop request), never as the end.
[[noreturn]] void WritesThatEndRightAfterTheSignal() {
  InstallMarker();
  InterruptGuard guard;
  guard.SetNotice([](const std::string&) { std::fprintf(stderr, "notice;"); });
  for (int i = 0; i < 200; ++i) {
    guard.BeginWrite();
    kill(getpid(), SIGTERM);
    guard.EndWrite();
    if (!guard.StopRequested()) std::_Exit(3);
  }
  if (!GuardThreadCaughtUp()) std::_Exit(4);
  std::fprintf(stderr, "alive");
  std::_Exit(0);
}

TEST(InterruptGuardDeathTest, ASignalJustBeforeTheWriteEndsIsAStopRequest) {
  EXPECT_EXIT(WritesThatEndRightAfterTheSignal(), ::testing::ExitedWithCode(0), "^notice;alive$");
}

[[noreturn]] void IgnoredHangupDuringAWrite() {
  signal(SIGHUP, SIG_IGN);
  InstallMarker();
  InterruptGuard guard;
  guard.BeginWrite();
  kill(getpid(), SIGHUP);
  guard.EndWrite();
  // Taken by the guard, the hangup would be a stop request by now (it comes before the marker).
  if (!GuardThreadCaughtUp()) std::_Exit(4);
  std::fprintf(stderr, guard.StopRequested() ? "stop" : "ignored");
  kill(getpid(), SIGHUP);
  if (!GuardThreadCaughtUp()) std::_Exit(4);
  std::_Exit(0);
}

TEST(InterruptGuardDeathTest, ASignalTheProcessIgnoresStaysIgnored) {
  // Started under nohup, a hangup neither stops the run nor ends the process.
  EXPECT_EXIT(IgnoredHangupDuringAWrite(), ::testing::ExitedWithCode(0), "^ignored$");
}

[[noreturn]] void GuardComesAndGoes() {
  { InterruptGuard guard; }
  // Gone, the guard leaves the signal as it found it.
  kill(getpid(), SIGTERM);
  std::this_thread::sleep_for(std::chrono::seconds(10));
  std::_Exit(5);
}

TEST(InterruptGuardDeathTest, AfterTheGuardIsGoneSignalsActAsBefore) {
  EXPECT_EXIT(GuardComesAndGoes(), ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
}  // namespace zentrova::fwupdate::app
