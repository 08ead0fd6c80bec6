/*
 * Picks the USB host from the environment and installs it for the whole process. The outcome is
 * kept in a static, so each later call of PrepareUsbHost repeats the first answer.
 */
#include "app/UsbHostChoice.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "base/Clock.h"
#include "platform/UsbHost.h"
#include "platform/linux/LinuxUsbHost.h"
#include "platform/virtual/VirtualBus.h"

namespace zentrova::fwupdate::app {

namespace {

struct Choice {
  bool ok = true;
  std::string error;
};

Choice Choose() {
  const char* scenario = std::getenv("ZOVA_VIRTUAL_USB");
  // A variable that is set but empty counts as not set.
  if (scenario == nullptr || *scenario == '\0') {
    platform::SetHost(std::make_shared<platform::linuxhost::LinuxUsbHost>());
    return {};
  }
  Choice choice;
  std::shared_ptr<platform::virtualbus::VirtualBus> bus =
      platform::virtualbus::VirtualBus::Load(scenario, choice.error);
  if (!bus) {
    // Makes sure a failure carries some reason.
    if (choice.error.empty()) choice.error = "the virtual USB bus is unusable";
    choice.ok = false;
    platform::SetHost(nullptr, choice.error);
    return choice;
  }
  // Reads the time scale before the bus is moved away below.
  util::SetClock(std::make_shared<util::ScaledClock>(bus->TimeScale()));
  platform::SetHost(std::move(bus));
  return choice;
}

}  // namespace

bool PrepareUsbHost(std::string& error) {
  static std::once_flag once;
  static Choice choice;
  // Threads that arrive during the first call wait for its result.
  std::call_once(once, [] { choice = Choose(); });
  error = choice.error;
  return choice.ok;
}

// Final for the process: PrepareUsbHost does not install a host again.
void ReleaseUsbHost() { platform::SetHost(nullptr, "the USB host has been released"); }

}  // namespace zentrova::fwupdate::app
