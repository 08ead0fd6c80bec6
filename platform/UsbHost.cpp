#include "platform/UsbHost.h"

#include <cstdlib>
#include <mutex>

#include "platform/linux/LinuxUsbHost.h"
#include "platform/virtual/VirtualBus.h"

namespace zentrova::platform {

namespace {
std::mutex hostMutex;
std::shared_ptr<IUsbHost> host;
std::string hostError;
bool hostChosen = false;
}  // namespace

IUsbHost* Host(std::string* error) {
  std::lock_guard<std::mutex> lock(hostMutex);
  if (!hostChosen) {
    hostChosen = true;
    const char* scenario = std::getenv("ZOVA_VIRTUAL_USB");
    if (scenario != nullptr && *scenario != '\0') {
      host = virtualbus::VirtualBus::Load(scenario, hostError);
    } else {
      host = std::make_shared<linuxhost::LinuxUsbHost>();
    }
  }
  if (!host && error != nullptr) *error = hostError;
  return host.get();
}

void SetHostForTesting(std::shared_ptr<IUsbHost> replacement) {
  std::lock_guard<std::mutex> lock(hostMutex);
  host = std::move(replacement);
  hostError.clear();
  hostChosen = host != nullptr;
}

}  // namespace zentrova::platform
