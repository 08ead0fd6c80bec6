#pragma once
// The window program beside zova-fwupdate: found, started in this process's place, and pointed
// at the bundle of the command that started it.
#include <optional>
#include <string>

namespace zentrova::fwupdate::clifrontend {

// Whether this build made a window program at all.
bool BuildHasWindow();

// The window program for the running executable: beside it (the build tree), else in its
// installed place below the program directory. nullopt when neither is there, with the paths
// looked at in `looked`.
std::optional<std::string> FindWindowProgram(std::string& looked);

// Replaces this process by `program` with the same arguments (argv[0] too, which the help
// text shows). Returns only when that failed, with the reason.
std::string ExecWindowProgram(const std::string& program, char** argv);

// In the window program: an installed one lives below libexec, so the bundle search starts
// from the directory of the zova-fwupdate command instead of its own.
void FindBundleFromCommandDirectory();

// The one line of a window start that no window program can serve.
std::string NoWindowText(const std::string& reason);

}  // namespace zentrova::fwupdate::clifrontend
