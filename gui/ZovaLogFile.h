#pragma once
// Where the window writes the log of a run: one file per start, named after the bundle and the
// start time, in the user's state directory.
#include <ctime>
#include <string>

namespace zentrova::fwupdate::gui {

// $XDG_STATE_HOME/ZentrovaDFU, or ~/.local/state/ZentrovaDFU when that is unset or relative.
std::string ZovaLogDirectory();
// Creates the directory and its missing parents, private to the user (0700) as the state
// directory should be. False when it cannot be made.
bool CreateZovaLogDirectory(const std::string& directory);
// "<directory>/<bundleName>_<yyyyMMdd>at<HHmmss>.log", local time. A bundle name that could
// leave the directory (a slash, "." or "..", or control characters) is made safe first, so the
// file always lands in `directory`, and cut to its first 64 bytes (whole characters), so the
// name stays one the file system takes.
std::string ZovaLogFilePath(const std::string& directory, const std::string& bundleName,
                            std::time_t startTime);

}  // namespace zentrova::fwupdate::gui
