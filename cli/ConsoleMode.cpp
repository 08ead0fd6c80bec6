#include "cli/ConsoleMode.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <utility>

#include "core/Clock.h"
#include "platform/UsbHost.h"
#include "platform/virtual/VirtualBus.h"

namespace zentrova::fwupdate::clifrontend {

bool PrepareUsbHost() {
  const char* scenario = std::getenv("ZOVA_VIRTUAL_USB");
  if (scenario == nullptr || *scenario == '\0') return true;
  std::string error;
  platform::IUsbHost* host = platform::Host(&error);
  if (host == nullptr) {
    std::cerr << "zova-fwupdate: " << (error.empty() ? "the virtual USB bus is unusable" : error)
              << std::endl;
    return false;
  }
  if (auto* bus = dynamic_cast<platform::virtualbus::VirtualBus*>(host)) {
    util::SetClock(std::make_shared<util::ScaledClock>(bus->TimeScale()));
  }
  return true;
}

int RunConsoleUpdater(const ConsoleRequest& request, ControllerFactory createController) {
  if (!PrepareUsbHost()) return 1;
  cliwrapper updater(request.logFilePath, request.shortVersion, request.bundleVersion,
                     request.force, std::move(createController));
  if (!updater.Initialize()) {
    updater.Log("Error while intializing update controller");
    return 1;
  }
  updater.InitializeTasks();
  if (request.versionInfo) return 0;
  const int status = updater.PerformUpdate();
  if (status == 1) {
    updater.Log("Error occured during update.");
    return 1;
  }
  return status;
}

}  // namespace zentrova::fwupdate::clifrontend
