#pragma once
// Holds off sleep and shutdown while it lives: a systemd-logind "block" inhibitor lock, taken
// over the system bus, kept as the file descriptor logind hands out.
#include <memory>
#include <string>

namespace zentrova::platform {

class SleepInhibitor {
 public:
  // Asks logind for a "sleep:shutdown" lock in "block" mode. nullptr, with the reason in
  // `error`, when the system bus or logind cannot be reached or refuses.
  static std::unique_ptr<SleepInhibitor> Acquire(const std::string& who, const std::string& why,
                                                 std::string& error);
  // Closing the descriptor is what releases the lock.
  ~SleepInhibitor();
  SleepInhibitor(const SleepInhibitor&) = delete;
  SleepInhibitor& operator=(const SleepInhibitor&) = delete;

 private:
  explicit SleepInhibitor(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace zentrova::platform
