#include "cli/WindowMode.h"

#include <cstdio>
#include <iostream>
#include <optional>

#include "app/InterruptGuard.h"
#include "app/UsbHostChoice.h"
#include "cli/ConsoleMode.h"
#include "gui/qt/ZovaApplication.h"

namespace zentrova::fwupdate::clifrontend {

int RunWindowMode(int, char**) {
  // A reader of our output that goes away must not end a firmware write: writes fail instead.
  app::InterruptGuard::IgnoreBrokenPipes();
  // First, before any thread of the run or of Qt exists: they all inherit its blocked signals.
  app::InterruptGuard interrupts;
  if (!PrepareUsbHost()) return 1;
  const std::optional<int> status = gui::qt::RunZovaApplication(&interrupts);
  // The window and its controller are gone: the host goes now, not from a destructor at exit.
  const bool replayedAll = app::ReleaseUsbHost();
  if (status) return replayedAll ? *status : 1;
  std::fflush(stdout);
  std::cerr << "zova-fwupdate: no display to open the update window on; use --versioninfo to "
               "list the firmware versions or --silentupdate to update from the console."
            << std::endl;
  return 1;
}

}  // namespace zentrova::fwupdate::clifrontend
