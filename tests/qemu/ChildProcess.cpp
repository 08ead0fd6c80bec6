/*
 * Spawns a program and tracks it by polling waitpid. Wait() is the one place that reaps: Running()
 * is a Wait() with zero timeout, and Stop() signals, then waits through it. Once reaped_ is set
 * the pid is neither polled nor signalled again, since the system may give that number to another
 * process.
 */
#include "tests/qemu/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace zentrova::tests {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& outputPath) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // Must follow the open of descriptor 1, as the actions run in order. Sharing one open file keeps
  // output and errors from overwriting each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  if (Running()) Stop(std::chrono::seconds(2));
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!reaped_) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      if (WIFEXITED(status)) status_ = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) signal_ = WTERMSIG(status);
      break;
    }
    // Checked after waitpid, so even a zero timeout polls once.
    if (r < 0 || std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_;
}

bool ChildProcess::Running() {
  if (pid_ <= 0 || reaped_) return false;
  Wait(std::chrono::milliseconds(0));
  return !reaped_;
}

std::optional<int> ChildProcess::Stop(std::chrono::milliseconds grace) {
  // Also covers a child that never started: status_ is then empty.
  if (!Running()) return status_;
  kill(pid_, SIGTERM);
  Wait(grace);
  if (!reaped_) {
    kill(pid_, SIGKILL);
    Wait(std::chrono::seconds(5));
  }
  return status_;
}

}  // namespace zentrova::tests
