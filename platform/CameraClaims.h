#pragma once
// Keeps a second updater off a camera: an exclusive advisory lock on a file named after the
// camera's serial, taken the first time this process opens the camera and held until exit.
#include <string>
#include <sys/types.h>
#include <vector>

namespace zentrova::platform {

// A camera this process was refused: another process holds its lock, or the lock file
// cannot be used.
struct CameraRefusal {
  std::string serial;
  pid_t holder = 0;    // the pid written in the lock file; 0 when unknown
  std::string reason;  // set when the lock file itself is unusable (holder is then 0)
};

class CameraClaims {
 public:
  // Turns claims on with lock files in `directory`. Off until then: every claim succeeds.
  static void Enable(const std::string& directory);
  // Turns them off and lets go of every lock held (tests).
  static void Disable();
  static bool Enabled();

  // True when claims are off or this process holds the camera's lock (taken now if need be,
  // with this process's pid written into the file). False when another process holds it, or
  // the directory is not private to this user, or the lock path is not a regular file of this
  // user's; the refusal is kept for Refusals().
  static bool Claim(const std::string& serial);
  // The refusals so far, one per serial, latest last.
  static std::vector<CameraRefusal> Refusals();

  // Where the lock files go: $XDG_RUNTIME_DIR when it is a private directory of this user, else
  // `fallback` (one of this user's own; never the shared /run/lock, where anybody can plant a
  // file under our name).
  static std::string DefaultDirectory(const std::string& fallback);
  // The lock file of a serial in `directory` (named by a hash of a long serial).
  static std::string LockFilePath(const std::string& directory, const std::string& serial);
};

}  // namespace zentrova::platform
