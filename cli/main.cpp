// zova-fwupdate: the console updater with --silentupdate or --versioninfo, else the window,
// which runs as its own program so that a console start loads no GUI toolkit.
#include <malloc.h>

#include <cstdio>
#include <iostream>

#include "cli/ConsoleMode.h"
#include "cli/EntryPoint.h"
#include "cli/WindowProgram.h"

using namespace zentrova::fwupdate::clifrontend;

int main(int argc, char** argv) {
  // Firmware images are megabytes held for one task at a time. A fixed threshold keeps them in
  // their own mappings, returned when freed; glibc's sliding threshold would move them onto the
  // heap, whose freed space the process keeps.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  EntryServices services;
  std::string reason = "this build has no update window";
  if (BuildHasWindow()) {
    services.startOtherFace = [&reason](int, char** arguments) {
      std::string looked;
      if (std::optional<std::string> program = FindWindowProgram(looked)) {
        reason = "the update window cannot be started: " + ExecWindowProgram(*program, arguments);
      } else {
        reason = "the update window program is missing (looked for " + looked + ")";
      }
    };
  }
  // Without the window program the help text goes to standard output.
  services.runConsole = [](const ConsoleRequest& request) { return RunConsoleUpdater(request); };
  services.runWindow = [&reason](int, char**) {
    std::fflush(stdout);
    std::cerr << NoWindowText(reason) << std::endl;
    return 1;
  };
  return RunMain(argc, argv, services);
}
