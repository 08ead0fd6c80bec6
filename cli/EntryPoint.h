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
};

// Status 1 with one line on stderr, and nothing else done, when $ZOVA_BUNDLE_DIR is set but
// unusable.
int RunMain(int argc, char** argv, const EntryServices& services);

}  // namespace zentrova::fwupdate::clifrontend
