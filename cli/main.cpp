// zova-fwupdate: the console updater with --silentupdate or --versioninfo, else the window.
#include <iostream>

#include "cli/EntryPoint.h"
#include "cli/HelpAlert.h"
#include "platform/Bundle.h"

using namespace zentrova::fwupdate::clifrontend;

namespace {

int ConsoleUnavailable(const ConsoleRequest&) {
  std::cerr << "zova-fwupdate: the console updater is not available in this build yet."
            << std::endl;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  EntryServices services;
  services.showHelpAlert = [](const std::string& text) {
    std::string title = zentrova::platform::Bundle::Main().InfoString("CFBundleName").value_or(
        "zova-fwupdate");
    return ShowHelpAlert(text, title);
  };
  services.runConsole = ConsoleUnavailable;
  services.runWindow = WindowUnavailable;
  return RunMain(argc, argv, services);
}
