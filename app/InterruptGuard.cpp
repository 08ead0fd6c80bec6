#include "app/InterruptGuard.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "app/UsbHostChoice.h"

namespace zentrova::fwupdate::app {

namespace {

// Every signal whose default action ends the process and that comes from outside the thread.
// The ones a fault raises synchronously stay unblocked: held, they would end it all the same,
// only without their report.
constexpr int kFixedSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1,   SIGUSR2,
                                 SIGPIPE, SIGALRM,   SIGTERM, SIGSTKFLT, SIGXCPU,
                                 SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,     SIGPWR};

}  // namespace

std::vector<int> InterruptGuard::HeldSignals() {
  std::vector<int> signals(std::begin(kFixedSignals), std::end(kFixedSignals));
  // SIGRTMIN leaves out the ones the C library keeps for its threads.
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
  return signals;
}

void InterruptGuard::IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

InterruptGuard::InterruptGuard() {
  sigemptyset(&guarded_);
  for (int signal : HeldSignals()) {
    struct sigaction current {};
    // A signal the process was told to ignore (nohup) keeps being ignored.
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&guarded_, signal);
  }
  pthread_sigmask(SIG_BLOCK, &guarded_, &previousMask_);
  signalFd_ = signalfd(-1, &guarded_, SFD_CLOEXEC | SFD_NONBLOCK);
  wakeFd_ = eventfd(0, EFD_CLOEXEC);
  if (signalFd_ < 0 || wakeFd_ < 0) {
    // Without its thread the guard would swallow the signals: leave them as they were.
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    std::fprintf(stderr, "zova-fwupdate: signals are not held off during firmware writes\n");
    return;
  }
  thread_ = std::thread([this] { Run(); });
}

InterruptGuard::~InterruptGuard() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof(one));
    thread_.join();
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
  }
  if (signalFd_ >= 0) ::close(signalFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void InterruptGuard::SetNotice(Notice notice) {
  std::lock_guard<std::mutex> lock(mutex_);
  notice_ = std::move(notice);
}

void InterruptGuard::BeginWrite() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++writes_;
}

void InterruptGuard::EndWrite() {
  Notice notice;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A signal that came during the write may not have been taken yet (the guard's thread
    // runs when it is scheduled): it still counts as one during the write.
    if (writes_ == 1) {
      int signal = 0;
      while (ReadPending(signal)) {
        if (Notice n = RequestStopLocked()) notice = std::move(n);
      }
    }
    if (writes_ > 0) --writes_;
  }
  if (notice) notice(kNotice);
}

bool InterruptGuard::StopRequested() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopRequested_;
}

void InterruptGuard::RequestStop(const std::string& message) {
  Notice notice;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Said even after a signal's notice: it is another reason, and a later signal says nothing.
    RequestStopLocked();
    notice = notice_ ? notice_
                     : [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
  }
  notice(message);
}

void InterruptGuard::Run() {
  for (;;) {
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    // Read and judge under the lock, so that EndWrite cannot end the write in between.
    Notice notice;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      int signal = 0;
      while (ReadPending(signal)) {
        if (writes_ == 0) {
          PassOnLocked(signal);
        } else if (Notice n = RequestStopLocked()) {
          notice = std::move(n);
        }
      }
    }
    if (notice) notice(kNotice);
  }
}

bool InterruptGuard::ReadPending(int& signal) {
  signalfd_siginfo info{};
  if (::read(signalFd_, &info, sizeof(info)) != static_cast<ssize_t>(sizeof(info))) return false;
  signal = static_cast<int>(info.ssi_signo);
  return true;
}

void InterruptGuard::PassOnLocked(int signal) {
  // Outside a write the signal does what it always did, most often end the process. The lock
  // is held meanwhile, so no write can begin in between.
  // The recording of the run so far is kept: the signal most often ends the process.
  SaveUsbRecording();
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(signal);
  pthread_sigmask(SIG_BLOCK, &one, nullptr);
}

InterruptGuard::Notice InterruptGuard::RequestStopLocked() {
  stopRequested_ = true;
  if (noticeShown_) return {};
  noticeShown_ = true;
  if (notice_) return notice_;
  return [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
}

}  // namespace zentrova::fwupdate::app
