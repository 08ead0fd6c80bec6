#include "platform/virtual/ScenarioFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/RegularFile.h"
#include "platform/virtual/CameraCatalogue.h"

namespace zentrova::platform::virtualbus {

namespace {

using nlohmann::json;

// The entry with this id in a document's device list.
json* FindEntry(json& document, const std::string& id) {
  const auto devices = document.find("devices");
  if (devices == document.end() || !devices->is_array()) return nullptr;
  for (json& entry : *devices) {
    const auto entryId = entry.find("id");
    if (entryId != entry.end() && entryId->is_string() && *entryId == id) return &entry;
  }
  return nullptr;
}

std::string Dump(const json& document) { return document.dump(2) + "\n"; }

// Holds the exclusive lock of a scenario file that every write-back takes. The file is replaced
// by a rename while locked, so a lock taken on a file that was replaced meanwhile is taken again
// on the new one. Without a file (or a lock) there is nothing to keep in step: no lock is held.
class ScenarioLock {
 public:
  explicit ScenarioLock(const std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) return;
      int locked;
      do {
        locked = ::flock(fd, LOCK_EX);
      } while (locked != 0 && errno == EINTR);
      struct stat held {
      }, named{};
      if (locked != 0 || ::fstat(fd, &held) != 0) {
        ::close(fd);
        return;
      }
      if (::stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
          named.st_ino == held.st_ino) {
        fd_ = fd;
        return;
      }
      ::close(fd);
    }
  }
  ~ScenarioLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  ScenarioLock(const ScenarioLock&) = delete;
  ScenarioLock& operator=(const ScenarioLock&) = delete;

 private:
  int fd_ = -1;
};

// Replaces FILE by `text` through a temporary file beside it; false with errno set on failure.
bool ReplaceFile(const std::string& path, const std::string& text) {
  static std::atomic<unsigned> counter{0};
  const std::string temporary =
      path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat original {};
  if (::stat(path.c_str(), &original) == 0 && S_ISREG(original.st_mode)) {
    ::fchmod(fd, original.st_mode & 07777);
  }
  std::size_t written = 0;
  int failure = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failure = n < 0 ? errno : ENOSPC;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temporary.c_str());
    errno = failure;
    return false;
  }
  return true;
}

std::string EepromHex(const std::vector<std::uint8_t>& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 0x0F]);
  }
  return hex;
}

}  // namespace

std::optional<Scenario> ScenarioFile::Read(const std::string& path, std::string& error) {
  // A FIFO or a device is never opened for reading, nor a file past the size limit read.
  RegularFileRead file = ReadRegularFile(path, kMaxScenarioBytes);
  if (file.status != RegularFileRead::Status::Read) {
    const std::string reason =
        file.status == RegularFileRead::Status::Missing ? std::strerror(ENOENT) : file.reason;
    error = path + ": cannot read the file (" + reason + ")";
    return std::nullopt;
  }
  return Scenario::Parse(std::string(file.bytes.begin(), file.bytes.end()), path, error);
}

bool ScenarioFile::WriteAtomically(const std::string& path, const std::string& text,
                                   std::string& error) {
  if (ReplaceFile(path, text)) return true;
  error = path + ": cannot write the file (" + std::strerror(errno) + ")";
  return false;
}

FlashSync ScenarioFile::MergeCamera(const CameraState& state, const FlashSync& sync,
                                    nlohmann::json& entry) {
  // What the entry says now. An entry that does not read (never the case for the entry of a
  // scenario that reads) counts as unchanged since the sync.
  CameraState file;
  std::string ignored;
  if (!Scenario::ParseCamera(entry, file, ignored)) file = sync.file;
  const CameraState& before = sync.camera;
  // Ours to write: the camera changed it, and nobody else changed it in FILE.
  const auto ours = [&](const auto& now, const auto& was, const auto& inFile, const auto& synced) {
    return now != was && inFile == synced;
  };
  if (ours(state.video, before.video, file.video, sync.file.video)) {
    entry["video"] = FormatVideoVersion(state.video);
  }
  if (ours(state.ble, before.ble, file.ble, sync.file.ble)) {
    entry["ble"] = FormatBleVersion(state.ble);
  }
  if (ours(state.eeprom, before.eeprom, file.eeprom, sync.file.eeprom)) {
    entry["eepromBytes"] = EepromHex(state.eeprom);
  }
  // Only this camera's downloads write it; FILE does not describe it to the camera.
  if (state.lastDownload && state.lastDownload != before.lastDownload) {
    entry["lastDownload"] = {{"channel", ChannelName(state.lastDownload->channel)},
                             {"bytes", state.lastDownload->bytes},
                             {"sha256", state.lastDownload->sha256}};
  }
  FlashSync after{state, file};
  if (!Scenario::ParseCamera(entry, after.file, ignored)) after.file = file;
  return after;
}

bool ScenarioFile::WriteBack(const std::string& path, std::vector<CameraFlash>& cameras,
                             nlohmann::json& document, std::string& error) {
  const ScenarioLock lock(path);
  std::string readError;
  json base;
  // A file that does not read is put right, even when no camera changed anything.
  bool changed = true;
  if (std::optional<Scenario> current = Read(path, readError)) {
    base = std::move(current->document);
    changed = false;
  } else {
    base = document;
  }
  std::vector<FlashSync> synced(cameras.size());
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    cameras[i].listed = false;
    json* entry = FindEntry(base, cameras[i].id);
    if (entry == nullptr) continue;
    cameras[i].listed = true;
    const json was = *entry;
    synced[i] = MergeCamera(cameras[i].state, cameras[i].sync, *entry);
    if (*entry != was) changed = true;
  }
  if (changed && !ReplaceFile(path, Dump(base))) {
    error = path + ": cannot write the camera's state back (" + std::strerror(errno) + ")";
    return false;
  }
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    if (cameras[i].listed) cameras[i].sync = std::move(synced[i]);
  }
  document = std::move(base);
  return true;
}

}  // namespace zentrova::platform::virtualbus
