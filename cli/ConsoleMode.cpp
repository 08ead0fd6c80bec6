#include "cli/ConsoleMode.h"

#include <iostream>
#include <string>
#include <utility>

#include "app/InterruptGuard.h"
#include "app/UsbHostChoice.h"

namespace zentrova::fwupdate::clifrontend {

bool PrepareUsbHost() {
  std::string error;
  if (app::PrepareUsbHost(error)) return true;
  std::cerr << "zova-fwupdate: " << error << std::endl;
  return false;
}

namespace {

int RunOnHost(const ConsoleRequest& request, ControllerFactory createController,
              app::InterruptGuard& interrupts) {
  ConsoleUpdater updater(request.logFilePath, request.shortVersion, request.bundleVersion,
                     request.force, std::move(createController));
  updater.UseRunGuards(&interrupts);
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

}  // namespace

int RunConsoleUpdater(const ConsoleRequest& request, ControllerFactory createController) {
  // First, before any thread of the run exists: they all inherit its blocked signals.
  app::InterruptGuard interrupts;
  if (!PrepareUsbHost()) return 1;
  // The updater and its controller are gone when this returns; the host goes right after them.
  const int status = RunOnHost(request, std::move(createController), interrupts);
  // A replay that did not go as recorded fails the run, whatever the run made of it.
  return app::ReleaseUsbHost() ? status : 1;
}

}  // namespace zentrova::fwupdate::clifrontend
