// The signal guard in a child process of its own: during a write a stop signal is a stop
// request with one notice; outside a write it ends the process as it always did.
#include "app/InterruptGuard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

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
  guard.SetNotice([](const std::string& message) { std::fprintf(stderr, "[%s]", message.c_str()); });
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
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    EXPECT_EXIT(SignalsDuringThenAfterAWrite(signal), ::testing::KilledBySignal(signal),
                "^\\[The camera's firmware is being written; stopping now could leave it "
                "unusable\\. Stopping after the current step\\.\\]written;$");
  }
}

// A write that ends right after the signal came: the guard's thread may not have taken it yet,
// and it still counts as a signal during the write (a stop request), never as the end.
[[noreturn]] void WritesThatEndRightAfterTheSignal() {
  InterruptGuard guard;
  guard.SetNotice([](const std::string&) { std::fprintf(stderr, "notice;"); });
  for (int i = 0; i < 200; ++i) {
    guard.BeginWrite();
    kill(getpid(), SIGTERM);
    guard.EndWrite();
    if (!guard.StopRequested()) std::_Exit(3);
  }
  // Let a signal the guard's thread still holds come through: it would end the process.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::fprintf(stderr, "alive");
  std::_Exit(0);
}

TEST(InterruptGuardDeathTest, ASignalJustBeforeTheWriteEndsIsAStopRequest) {
  EXPECT_EXIT(WritesThatEndRightAfterTheSignal(), ::testing::ExitedWithCode(0), "^notice;alive$");
}

[[noreturn]] void IgnoredHangupDuringAWrite() {
  signal(SIGHUP, SIG_IGN);
  InterruptGuard guard;
  guard.BeginWrite();
  kill(getpid(), SIGHUP);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::fprintf(stderr, guard.StopRequested() ? "stop" : "ignored");
  guard.EndWrite();
  kill(getpid(), SIGHUP);
  std::_Exit(0);
}

TEST(InterruptGuardDeathTest, ASignalTheProcessIgnoresStaysIgnored) {
  // Started under nohup, a hangup neither stops the run nor ends the process.
  EXPECT_EXIT(IgnoredHangupDuringAWrite(), ::testing::ExitedWithCode(0), "^ignored$");
}

[[noreturn]] void GuardComesAndGoes() {
  {
    InterruptGuard guard;
  }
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
