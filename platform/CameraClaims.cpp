#include "platform/CameraClaims.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/PrivateFiles.h"

namespace zentrova::platform {

namespace {

struct Registry {
  std::mutex mutex;
  bool enabled = false;
  std::string directory;
  std::map<std::string, int> held;  // serial -> the locked descriptor
  std::vector<CameraRefusal> refusals;

  // Closing the descriptor releases its lock. The file stays in place: were it removed, two
  // processes could lock different files under the same name.
  void ReleaseAll() {
    for (auto& [serial, fd] : held) ::close(fd);
    held.clear();
  }

  void Refuse(CameraRefusal refusal) {
    // An older refusal of the same serial is removed so that the new one goes to the end. There is
    // at most one, and the break also avoids using the iterator that erase invalidated.
    for (auto it = refusals.begin(); it != refusals.end(); ++it) {
      if (it->serial == refusal.serial) {
        refusals.erase(it);
        break;
      }
    }
    refusals.push_back(std::move(refusal));
  }
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// Parsing stops at the newline, so "4711\n" gives 4711. Empty, unreadable or non-numeric content
// gives 0, meaning unknown.
pid_t ReadHolder(int fd) {
  char text[32] = {};
  const ssize_t got = ::pread(fd, text, sizeof(text) - 1, 0);
  if (got <= 0) return 0;
  long pid = 0;
  const auto [end, error] = std::from_chars(text, text + got, pid);
  if (error != std::errc() || pid <= 0) return 0;
  return static_cast<pid_t>(pid);
}

void WriteHolder(int fd) {
  const std::string text = std::to_string(getpid()) + "\n";
  // This fails on a descriptor opened read-only; the lock still holds, just without our pid in the
  // file.
  if (::ftruncate(fd, 0) != 0) return;
  // Best effort: a lock file of another user (shared /run/lock) may be read-only to us.
  [[maybe_unused]] const ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
}

}  // namespace

void CameraClaims::Enable(const std::string& directory) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Held locks are keyed by serial alone. One kept from the old directory would let Claim succeed
  // without a lock in the new one.
  if (r.enabled && r.directory != directory) r.ReleaseAll();
  r.enabled = true;
  r.directory = directory;
}

void CameraClaims::Disable() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.ReleaseAll();
  r.refusals.clear();
  r.enabled = false;
}

bool CameraClaims::Enabled() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.enabled;
}

bool CameraClaims::Claim(const std::string& serial) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (!r.enabled || r.held.count(serial) != 0) return true;

  // Only in a directory of ours alone: in a shared one anybody could plant a lock that refuses
  // the camera for good.
  if (std::string problem = CheckPrivateDirectory(r.directory); !problem.empty()) {
    r.Refuse({serial, 0, "the lock directory " + problem});
    return false;
  }
  const std::string path = LockFilePath(r.directory, serial);
  // No link is followed and no FIFO blocks us.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    r.Refuse({serial, 0, path + ": " + std::strerror(errno)});
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    r.Refuse({serial, 0, path + " is not a regular file"});
    return false;
  }
  // Whatever pid a file of someone else's names, it is no updater of ours.
  if (info.st_uid != geteuid()) {
    ::close(fd);
    r.Refuse({serial, 0,
              path + " belongs to user " + std::to_string(info.st_uid) + ", not to this user"});
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    const pid_t holder = ReadHolder(fd);
    ::close(fd);
    if (error == EWOULDBLOCK) {
      r.Refuse({serial, holder, ""});
    } else {
      r.Refuse({serial, 0, path + ": " + std::strerror(error)});
    }
    return false;
  }
  WriteHolder(fd);
  r.held.emplace(serial, fd);
  return true;
}

std::vector<CameraRefusal> CameraClaims::Refusals() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.refusals;
}

std::string CameraClaims::DefaultDirectory(const std::string& fallback) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && runtime[0] == '/') {
    if (CheckPrivateDirectory(runtime).empty()) return runtime;
  }
  return fallback;
}

std::string CameraClaims::LockFilePath(const std::string& directory, const std::string& serial) {
  return directory + "/zova-fwupdate-camera-" + ShortFileNamePart(serial) + ".lock";
}

}  // namespace zentrova::platform
