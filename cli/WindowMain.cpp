// zova-fwupdate-window: the update window, started by zova-fwupdate for a window start (and the
// help alert). Given a console option it runs the console updater as zova-fwupdate does.
#include <malloc.h>

#include "cli/ConsoleMode.h"
#include "cli/EntryPoint.h"
#include "cli/WindowMode.h"
#include "cli/WindowProgram.h"
#include "gui/qt/HelpAlert.h"
#include "platform/Bundle.h"

using namespace zentrova::fwupdate::clifrontend;

int main(int argc, char** argv) {
  // Firmware images are megabytes held for one task at a time. A fixed threshold keeps them in
  // their own mappings, returned when freed; glibc's sliding threshold would move them onto the
  // heap, whose freed space the process keeps.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  FindBundleFromCommandDirectory();
  EntryServices services;
  services.showHelpAlert = [](const std::string& text) {
    std::string title =
        zentrova::platform::Bundle::Main().InfoString("CFBundleName").value_or("zova-fwupdate");
    return ShowHelpAlert(text, title);
  };
  services.runConsole = [](const ConsoleRequest& request) { return RunConsoleUpdater(request); };
  services.runWindow = RunWindowMode;
  return RunMain(argc, argv, services);
}
