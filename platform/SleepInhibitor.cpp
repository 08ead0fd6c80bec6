/*
 * Makes one blocking D-Bus call to logind and keeps a duplicate of the descriptor it answers with.
 * The bus connection and both messages live only as long as Acquire; the lock outlasts them
 * because it hangs on the descriptor alone. Each step returns early with its own reason, and the
 * object is built only once a descriptor is held.
 */
#include "platform/SleepInhibitor.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>

namespace zentrova::platform {

namespace {

// logind answers at once; a bus that does not is treated as unreachable.
constexpr std::uint64_t kCallTimeoutUsec = 5'000'000;

// Sends what is still queued before closing, then drops the reference.
struct BusDeleter {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageDeleter {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};

// Frees the error's texts on every way out.
struct BusError {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~BusError() { sd_bus_error_free(&error); }
  // Prefers the text the bus sent, then the error's name. A failure on this side may set neither,
  // which leaves the negative errno in code.
  std::string Text(int code) const {
    if (error.message != nullptr) return error.message;
    if (error.name != nullptr) return error.name;
    return std::strerror(-code);
  }
};

}  // namespace

std::unique_ptr<SleepInhibitor> SleepInhibitor::Acquire(const std::string& who,
                                                        const std::string& why,
                                                        std::string& error) {
  sd_bus* rawBus = nullptr;
  int result = sd_bus_open_system(&rawBus);
  // Declared before the messages, so it is destroyed after them.
  std::unique_ptr<sd_bus, BusDeleter> bus(rawBus);
  if (result < 0) {
    error = std::string("the system bus cannot be reached: ") + std::strerror(-result);
    return nullptr;
  }
  sd_bus_message* rawCall = nullptr;
  result = sd_bus_message_new_method_call(bus.get(), &rawCall, "org.freedesktop.login1",
                                          "/org/freedesktop/login1",
                                          "org.freedesktop.login1.Manager", "Inhibit");
  std::unique_ptr<sd_bus_message, MessageDeleter> call(rawCall);
  // Appending runs only if the message was created; the one check below covers both failures.
  if (result >= 0) {
    result = sd_bus_message_append(call.get(), "ssss", "sleep:shutdown", who.c_str(), why.c_str(),
                                   "block");
  }
  if (result < 0) {
    error = std::string("the inhibitor request cannot be built: ") + std::strerror(-result);
    return nullptr;
  }
  BusError callError;
  sd_bus_message* rawReply = nullptr;
  result = sd_bus_call(bus.get(), call.get(), kCallTimeoutUsec, &callError.error, &rawReply);
  std::unique_ptr<sd_bus_message, MessageDeleter> reply(rawReply);
  if (result < 0) {
    error = "logind refused the inhibitor lock: " + callError.Text(result);
    return nullptr;
  }
  int fd = -1;
  // The "h" descriptor read here is borrowed and is closed along with the reply, so it must not be
  // stored.
  result = sd_bus_message_read(reply.get(), "h", &fd);
  if (result < 0) {
    error = std::string("logind's answer carries no lock: ") + std::strerror(-result);
    return nullptr;
  }
  // The reply owns its descriptor; keep a copy of our own (above the standard three).
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (own < 0) {
    error = std::string("the inhibitor lock cannot be kept: ") + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<SleepInhibitor>(new SleepInhibitor(own));
}

SleepInhibitor::~SleepInhibitor() { ::close(fd_); }

}  // namespace zentrova::platform
