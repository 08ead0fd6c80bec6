#pragma once
// Runs a program to completion with a given environment and collects its output (e2e tests).
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::e2e {

struct ProcessResult {
  int status = -1;  // exit status; -1 when killed by a signal or the timeout
  int signal = 0;   // the signal that ended it, if any
  bool timedOut = false;
  std::string out;
  std::string err;
};

// Environment changes on top of the test's own: a value sets, nullopt removes.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// argv[0] is the program path. The child is killed when it runs longer than `timeout`.
ProcessResult RunProcess(const std::vector<std::string>& argv, const EnvChanges& env = {},
                         std::chrono::seconds timeout = std::chrono::seconds(60));

// Runs a program that stops itself (a STOP hook of its scenario) with both outputs into one
// pipe; once it has stopped, closes the pipe's reading end and lets it go on, so that its next
// write to either output fails as after `| sed -n '/.../q'` or a closed terminal. `out` holds
// what was read before; `timedOut` when it never stopped or never ended within `timeout`.
ProcessResult RunWithReaderGoneAtStop(const std::vector<std::string>& argv, const EnvChanges& env,
                                      std::chrono::seconds timeout = std::chrono::seconds(60));

// Starts a program in the background, its output going to the two files; the pid, or -1.
pid_t StartProcess(const std::vector<std::string>& argv, const EnvChanges& env,
                   const std::string& outFile, const std::string& errFile);

}  // namespace zentrova::e2e
