#pragma once
// The program entry: the bundle's check and versions, log directory, options, then one of
// three modes.
#include <functional>
#include <string>

namespace zentrova::fwupdate::clifrontend {

inline constexpr const char* kLogDirectory = "/tmp/ZovaFWUpdate";
inline constexpr const char* kLogFileName = "/LogFile.log";

// What the console updater is asked to do.
struct ConsoleRequest {
  std::string logFilePath;
  std::string shortVersion;
  std::string bundleVersion;
  bool force = false;
  bool versionInfo = false;  // list only; wins over --silentupdate
  bool history = false;      // list the update history; wins over both
  bool json = false;         // standard output holds one JSON document and nothing else
  bool verbose = false;      // with json: the human lines go to standard error as well
};

// The three faces the entry can hand over to; replaced in tests.
struct EntryServices {
  std::string logDirectory = kLogDirectory;
  // Shows the help text in an alert; false when there is no display to show it on.
  std::function<bool(const std::string& text)> showHelpAlert;
  // Runs the console updater and returns the exit status.
  std::function<int(const ConsoleRequest& request)> runConsole;
  // Runs the window and returns the exit status.
  std::function<int(int argc, char** argv)> runWindow;
  // When set, a start that is no console start is handed to it before anything else is done
  // (it replaces the process with the window program); when it returns, the entry goes on.
  std::function<void(int argc, char** argv)> startOtherFace;
};

// Status 1 with one line on stderr (with --json: an error document on stdout), and nothing else
// done, when $ZOVA_BUNDLE_DIR is set but unusable.
int RunMain(int argc, char** argv, const EntryServices& services);

}  // namespace zentrova::fwupdate::clifrontend
