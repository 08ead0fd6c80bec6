#include "gui/ZovaLogFile.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zentrova::fwupdate::gui {

namespace {

const char kFallbackBundleName[] = "ZovaFWUpdate";
// Bytes of the bundle name in the file name: with the time stamp, far below the 255 bytes a
// file name may have.
constexpr std::size_t kBundleNameBytes = 64;

std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "/tmp";
}

std::string SafeFileNamePart(const std::string& name) {
  std::string safe;
  for (const char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    safe += (c == '/' || u < 0x20 || u == 0x7F) ? '_' : c;
  }
  if (safe.size() > kBundleNameBytes) {
    // Cut before a character, not inside one.
    std::size_t cut = kBundleNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80) --cut;
    safe.resize(cut);
  }
  if (safe.empty() || safe == "." || safe == "..") return kFallbackBundleName;
  return safe;
}

}  // namespace

std::string ZovaLogDirectory() {
  const char* state = std::getenv("XDG_STATE_HOME");
  const std::string base =
      state != nullptr && state[0] == '/' ? std::string(state) : HomeDirectory() + "/.local/state";
  return base + "/ZentrovaDFU";
}

bool CreateZovaLogDirectory(const std::string& directory) {
  if (directory.empty()) return false;
  // Starting at 1 skips the root slash: "/a/b" makes "/a", then the whole path once no slash is
  // left.
  for (std::size_t slash = directory.find('/', 1);; slash = directory.find('/', slash + 1)) {
    const std::string part = directory.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  // EEXIST also covers a plain file of that name, so the end result is checked.
  struct stat info {};
  return stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string ZovaLogFilePath(const std::string& directory, const std::string& bundleName,
                            std::time_t startTime) {
  std::tm local{};
  localtime_r(&startTime, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dat%H%M%S", &local);
  return directory + "/" + SafeFileNamePart(bundleName) + "_" + stamp + ".log";
}

}  // namespace zentrova::fwupdate::gui
