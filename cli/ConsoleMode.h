#pragma once
// The console face of the entry: the console updater run for one command line.
#include "cli/ConsoleUpdater.h"
#include "cli/EntryPoint.h"

namespace zentrova::fwupdate::clifrontend {

// Uses the virtual bus of $ZOVA_VIRTUAL_USB when it is set, with its time scale on every wait.
// False, with one line on stderr, when its scenario is unusable.
bool PrepareUsbHost();

// Sets up the updater, lists the tasks and, unless only the versions were asked for, updates.
// Returns the process exit status. An empty factory means CreateUpdateController.
int RunConsoleUpdater(const ConsoleRequest& request, ControllerFactory createController = {});

}  // namespace zentrova::fwupdate::clifrontend
