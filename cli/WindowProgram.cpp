/*
 * Resolves the running executable through /proc/self/exe and finds a companion program relative to
 * its directory. FindWindowProgram gives either a path, which ExecWindowProgram turns into this
 * process, or the text of what was tried; a failure of either step can become the reason in
 * NoWindowText. In the started program, FindBundleFromCommandDirectory goes the opposite way and
 * has to run before the bundle is first used.
 */
#include "cli/WindowProgram.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/Bundle.h"

namespace zentrova::fwupdate::clifrontend {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCommandName = "zova-fwupdate";

std::optional<fs::path> ExecutableDirectory() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path();
}

// Directories can pass X_OK too, hence the regular-file test; a missing path gives false, not an
// exception.
bool IsExecutableFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool BuildHasWindow() { return ZOVA_HAS_WINDOW; }

std::optional<std::string> FindWindowProgram(std::string& looked) {
  looked.clear();
  if (!BuildHasWindow()) return std::nullopt;
  const std::optional<fs::path> directory = ExecutableDirectory();
  if (!directory) {
    looked = "/proc/self/exe cannot be read";
    return std::nullopt;
  }
  const fs::path candidates[] = {
      *directory / ZOVA_WINDOW_PROGRAM_NAME,
      (*directory / ZOVA_BIN_TO_WINDOW_PROGRAM / ZOVA_WINDOW_PROGRAM_NAME).lexically_normal(),
  };
  for (const fs::path& candidate : candidates) {
    if (IsExecutableFile(candidate)) return candidate.string();
    // Two misses leave "A, B"; a hit on the second leaves "A", so the text matters only with
    // nullopt.
    looked += (looked.empty() ? "" : ", ") + candidate.string();
  }
  return std::nullopt;
}

std::string ExecWindowProgram(const std::string& program, char** argv) {
  static char* noArguments[] = {nullptr};
  // A successful execv discards unflushed stdio buffers, so pending output must go out first.
  std::fflush(stdout);
  ::execv(program.c_str(), argv != nullptr ? argv : noArguments);
  return program + ": " + std::strerror(errno);
}

void FindBundleFromCommandDirectory() {
  const std::optional<fs::path> directory = ExecutableDirectory();
  if (!directory) return;
  // In the build tree the command is a sibling and the bundle search works from here already.
  if (IsExecutableFile(*directory / kCommandName)) return;
  platform::Bundle::SetProgramDirectory(
      (*directory / ZOVA_WINDOW_PROGRAM_TO_BIN).lexically_normal().string());
}

std::string NoWindowText(const std::string& reason) {
  return std::string("zova-fwupdate: ") + reason +
         "; use --versioninfo to list the firmware versions or --silentupdate to update from the "
         "console.";
}

}  // namespace zentrova::fwupdate::clifrontend
