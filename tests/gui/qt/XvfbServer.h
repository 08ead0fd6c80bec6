#pragma once
// An X server of the test's own (Xvfb on a display number of its own); none when Xvfb cannot
// start.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <optional>
#include <random>
#include <string>

namespace zentrova::fwupdate::gui::qt::testing {

class XvfbServer {
 public:
  explicit XvfbServer(const char* screen = "800x600x24") {
    // A display number of our own, far above the low ones that -displayfd alone hands out: many
    // servers starting and stopping side by side there can meet one that is still going away
    // and remove each other's socket. A number in use makes Xvfb exit, so try another.
    std::minstd_rand random(static_cast<unsigned>(getpid()) * 2654435761u ^
                            static_cast<unsigned>(time(nullptr)));
    for (int attempt = 0; attempt < 8 && !display_; ++attempt) {
      Start(std::to_string(100 + random() % 30000), screen);
    }
  }
  ~XvfbServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  const std::optional<std::string>& display() const { return display_; }

 private:
  void Start(const std::string& number, const char* screen) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // A test that aborts (a sanitizer's report) takes its server with it.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(fds[0]);
      const std::string display = ":" + number;
      const std::string fd = std::to_string(fds[1]);
      // -noreset: an X server resets when its last client goes, and a client that connects
      // during the reset is refused.
      execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-nolisten", "tcp",
             "-noreset", "-screen", "0", screen, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string written;
    char c;
    // Xvfb writes the display number once it accepts clients; EOF means it failed.
    while (read(fds[0], &c, 1) == 1 && c != '\n') written += c;
    close(fds[0]);
    if (!written.empty()) {
      display_ = ":" + written;
      return;
    }
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  std::optional<std::string> display_;
};

}  // namespace zentrova::fwupdate::gui::qt::testing
