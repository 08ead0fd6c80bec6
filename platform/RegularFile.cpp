#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/UniqueFd.h"

namespace zentrova::platform {

namespace {

RegularFileRead Refused(std::string reason) {
  RegularFileRead read;
  read.status = RegularFileRead::Status::Refused;
  read.reason = std::move(reason);
  return read;
}

RegularFileRead RefusedByErrno(int error) { return Refused(std::strerror(error)); }

// Empty for a regular file, else why it is none.
std::string NotRegular(mode_t mode) {
  if (S_ISREG(mode)) return {};
  const char* kind = "not a file";
  if (S_ISDIR(mode)) kind = "a directory";
  if (S_ISFIFO(mode)) kind = "a FIFO";
  if (S_ISCHR(mode)) kind = "a character device";
  if (S_ISBLK(mode)) kind = "a block device";
  if (S_ISSOCK(mode)) kind = "a socket";
  return std::string(kind) + ", not a regular file";
}

std::string TooLarge(std::size_t limit) {
  return "larger than the " + std::to_string(limit) + " bytes allowed";
}

}  // namespace

RegularFileRead ReadRegularFile(const std::string& path, std::size_t limit) {
  // Looked at before it is opened: opening a device or a FIFO can block or act on the device.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    const int error = errno;
    struct stat link {};
    if (error == ENOENT && ::lstat(path.c_str(), &link) != 0) return {};
    return RefusedByErrno(error);
  }
  if (std::string why = NotRegular(status.st_mode); !why.empty()) return Refused(std::move(why));

  // O_NONBLOCK: should the path have become a FIFO or a device since, opening it cannot hang.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.Get() < 0) return RefusedByErrno(errno);
  if (::fstat(fd.Get(), &status) != 0) return RefusedByErrno(errno);
  if (std::string why = NotRegular(status.st_mode); !why.empty()) return Refused(std::move(why));
  if (static_cast<unsigned long long>(status.st_size) > limit) return Refused(TooLarge(limit));

  RegularFileRead read;
  read.status = RegularFileRead::Status::Read;
  read.owner = status.st_uid;
  read.mode = status.st_mode & 07777;
  // Sized from the file, and read to its end: a file that grows meanwhile still meets the limit.
  read.bytes.resize(static_cast<std::size_t>(status.st_size) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == read.bytes.size()) {
      if (filled > limit) return Refused(TooLarge(limit));
      read.bytes.resize(std::min(limit + 1, filled * 2));
    }
    const ssize_t got = ::read(fd.Get(), read.bytes.data() + filled, read.bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return RefusedByErrno(errno);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > limit) return Refused(TooLarge(limit));
  read.bytes.resize(filled);
  return read;
}

}  // namespace zentrova::platform
