#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace zentrova::platform {

namespace {

std::optional<std::string> Fail(std::string* whyNot, std::string reason) {
  if (whyNot != nullptr) *whyNot = std::move(reason);
  return std::nullopt;
}

std::optional<std::string> FailWithErrno(std::string* whyNot) {
  return Fail(whyNot, std::strerror(errno));
}

std::string TooLarge(std::size_t maxBytes) {
  return "larger than " + std::to_string(maxBytes) + " bytes";
}

// Closes the descriptor it holds.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<std::string> RegularFile::Read(const std::string& path, std::size_t maxBytes,
                                             std::string* whyNot) {
  // Looked at before opening, so that a device is never opened (opening one can act on it);
  // checked again on the descriptor, since the name may change in between.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return FailWithErrno(whyNot);
  if (!S_ISREG(info.st_mode)) return Fail(whyNot, "not a regular file");

  // O_NONBLOCK: a FIFO swapped in after the stat opens at once instead of waiting for a writer.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return FailWithErrno(whyNot);
  if (::fstat(fd.get(), &info) != 0) return FailWithErrno(whyNot);
  if (!S_ISREG(info.st_mode)) return Fail(whyNot, "not a regular file");
  if (static_cast<std::size_t>(info.st_size) > maxBytes) return Fail(whyNot, TooLarge(maxBytes));

  // Read to the limit and one byte beyond, whatever the size said: the file may grow meanwhile.
  std::string data(static_cast<std::size_t>(info.st_size) + 1, '\0');
  std::size_t length = 0;
  for (;;) {
    if (length == data.size()) {
      if (data.size() > maxBytes) return Fail(whyNot, TooLarge(maxBytes));
      data.resize(std::min(data.size() * 2, maxBytes + 1));
    }
    const ssize_t got = ::read(fd.get(), data.data() + length, data.size() - length);
    if (got < 0) {
      if (errno == EINTR) continue;
      return FailWithErrno(whyNot);
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  if (length > maxBytes) return Fail(whyNot, TooLarge(maxBytes));
  data.resize(length);
  return data;
}

}  // namespace zentrova::platform
