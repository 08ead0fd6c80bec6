/*
 * Forks and executes programs for tests. Two runners capture output through pipes, reap the child
 * and decode its wait status into a ProcessResult; the third returns at once and leaves the child
 * running, its output going to files. Each runner prepares an ExecArgs before forking, and the
 * piped ones close their copy of the write end straight after, before they read.
 */
#include "tests/e2e/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zentrova::e2e {

namespace {

// The map keeps one entry per name, so a change replaces the inherited value instead of adding a
// second entry.
std::vector<std::string> MergedEnvironment(const EnvChanges& changes) {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // Splits at the first equals sign only: "X=a=b" gives the name X and the value "a=b".
    const char* eq = std::strchr(*entry, '=');
    if (eq != nullptr) env[std::string(*entry, static_cast<std::size_t>(eq - *entry))] = eq + 1;
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  std::vector<std::string> result;
  for (const auto& [name, value] : env) result.push_back(name + "=" + value);
  return result;
}

// The result borrows the strings' buffers, so texts must outlive it and stay unmodified. The
// closing null is how execve finds the end of the array.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// What execve takes, built before the fork: the child only duplicates descriptors and execs.
struct ExecArgs {
  ExecArgs(const std::vector<std::string>& argv, const EnvChanges& env)
      : args(argv),
        environment(MergedEnvironment(env)),
        argp(Pointers(args)),
        envp(Pointers(environment)) {}
  // The pointers point into the strings above.
  ExecArgs(const ExecArgs&) = delete;
  ExecArgs& operator=(const ExecArgs&) = delete;

  // Members initialize in declaration order, so both string vectors must stay declared ahead of
  // the pointer arrays built from them.
  std::vector<std::string> args;
  std::vector<std::string> environment;
  std::vector<char*> argp;
  std::vector<char*> envp;
};

// In the child: stdout and stderr onto the given descriptors, stdin from /dev/null, the program.
[[noreturn]] void ExecChild(ExecArgs& exec, int outFd, int errFd) {
  // dup2 leaves close-on-exec off on the copy, so descriptors 1 and 2 survive execve while the
  // pipe's own descriptors close.
  dup2(outFd, STDOUT_FILENO);
  dup2(errFd, STDERR_FILENO);
  const int devnull = open("/dev/null", O_RDONLY);
  if (devnull >= 0) dup2(devnull, STDIN_FILENO);
  execve(exec.argp[0], exec.argp.data(), exec.envp.data());
  // Reached only if execve fails. _exit skips the exit handlers and stdio buffers inherited from
  // the parent; the caller sees status 127.
  _exit(127);
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const EnvChanges& env,
                         std::chrono::seconds timeout) {
  ProcessResult result;
  ExecArgs exec(argv, env);

  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return result;
  }
  pid_t pid = fork();
  if (pid == 0) ExecChild(exec, out[1], err[1]);
  // While the parent held a write end, read could never report end of file.
  close(out[1]);
  close(err[1]);

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Both pipes are polled together, because a child blocked on a full stderr pipe would never
  // finish its stdout.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The cast truncates, so 0.4 ms left counts as 0 and ends the run.
    if (left.count() <= 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    int ready = poll(fds, 2, static_cast<int>(left.count()));
    // Going round again recomputes the time left, so signals do not extend the deadline.
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A hangup without data also sets revents; the read below then returns 0 and closes that
      // end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll ignores negative descriptors, so the other pipe can go on alone.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

namespace {

// Waits for the child to stop (`stopped`) or to end, within `deadline`; false on the timeout.
bool WaitFor(pid_t pid, int pidfd, bool stopped, int& status,
             std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // WNOHANG keeps the deadline in force; WUNTRACED makes waitpid report stops as well as exits.
    const pid_t waited = waitpid(pid, &status, (stopped ? WUNTRACED : 0) | WNOHANG);
    if (waited == pid) return true;
    if (waited < 0 && errno != EINTR) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // The pidfd reports the end only; a stop is seen by polling for it now and then.
    pollfd exited = {pidfd, POLLIN, 0};
    // Waiting for a stop rechecks every 10 ms; waiting for the end can sleep for all the time
    // left.
    poll(&exited, 1, stopped ? 10 : static_cast<int>(left.count()));
  }
}

}  // namespace

ProcessResult RunWithReaderGoneAtStop(const std::vector<std::string>& argv, const EnvChanges& env,
                                      std::chrono::seconds timeout) {
  ProcessResult result;
  ExecArgs exec(argv, env);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  const pid_t pid = fork();
  if (pid == 0) ExecChild(exec, out[1], out[1]);
  close(out[1]);
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  // What it writes before its stop fits the pipe's buffer.
  const bool stopped = WaitFor(pid, pidfd, true, status, deadline) && WIFSTOPPED(status);
  // The stopped child still holds the write end, so a blocking read would hang once the pipe is
  // drained; now it fails and ends the loop.
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  // Must come before SIGCONT, or the child could write again while a reader still exists.
  close(out[0]);
  if (stopped) {
    kill(pid, SIGCONT);
    if (!WaitFor(pid, pidfd, false, status, deadline)) result.timedOut = true;
  } else if (!WIFEXITED(status) && !WIFSIGNALED(status)) {
    result.timedOut = true;
  }
  if (result.timedOut) {
    kill(pid, SIGKILL);
    // This wait also replaces a stop status left in status, so the macros below see how the child
    // ended.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (pidfd >= 0) close(pidfd);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

pid_t StartProcess(const std::vector<std::string>& argv, const EnvChanges& env,
                   const std::string& outFile, const std::string& errFile) {
  ExecArgs exec(argv, env);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int devnull = open("/dev/null", O_RDONLY);
    // 126 marks a failed open, apart from 127 for a failed execve; the caller learns either only
    // by waiting on the pid.
    if (out < 0 || err < 0 || devnull < 0) _exit(126);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    dup2(devnull, STDIN_FILENO);
    execve(exec.argp[0], exec.argp.data(), exec.envp.data());
    _exit(127);
  }
  return pid;
}

}  // namespace zentrova::e2e
