#pragma once
// A program started in the background with its output going to a file; killed and reaped when
// the object goes away.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::tests {

class ChildProcess {
 public:
  // argv[0] is the program (looked up in PATH when it has no slash). Standard output and error
  // both go to `outputPath`. Started() is false when the program could not be started.
  ChildProcess(const std::vector<std::string>& argv, const std::string& outputPath);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  // Waits up to `timeout`; the exit status, or nullopt when it still runs (or died by a signal,
  // then Signal() tells which).
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  bool Running();
  int Signal() const { return signal_; }
  // SIGTERM, then SIGKILL after `grace`; returns the exit status if it exited by itself.
  std::optional<int> Stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::optional<int> status_;
  int signal_ = 0;
};

}  // namespace zentrova::tests
