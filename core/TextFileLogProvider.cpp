#include "core/TextFileLogProvider.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/LogLevelText.h"
#include "core/Logger.h"

namespace zentrova::util {

using fwupdate::controller::Logger;

TextFileLogProvider::TextFileLogProvider(std::string name, WriteFailureHandler onWriteFailure)
    : name_(std::move(name)), onWriteFailure_(std::move(onWriteFailure)) {
  if (name_.empty()) name_ = Logger::GetTimestampString("%Y%m%d-%H%M%S") + ".log";
  const auto refuse = [this](const std::string& reason) {
    throw std::runtime_error("Failed to open log file: " + name_ + ": " + reason);
  };
  fd_ = ::open(name_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
               0644);
  if (fd_ < 0) refuse(std::strerror(errno));
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    const bool statFailed = info.st_mode == 0;
    const std::string reason = statFailed ? std::strerror(errno) : "not a regular file";
    ::close(fd_);
    fd_ = -1;
    refuse(reason);
  }
}

TextFileLogProvider::~TextFileLogProvider() {
  if (fd_ >= 0) ::close(fd_);
}

void TextFileLogProvider::Log(LogLevel level, const std::string& message) {
  std::string line = "[" + Logger::GetTimestampString("%Y-%m-%d %H:%M:%S") + "] ";
  line += LogLevelFileLabel(level);
  line += message;
  line += '\n';
  std::lock_guard<std::mutex> lock(mutex_);
  // One write per line in append mode: the line lands whole, even beside other writers.
  const char* rest = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t written = ::write(fd_, rest, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const std::string reason = written < 0 ? std::strerror(errno) : "nothing was written";
      // The handler runs with mutex_ held, so it must not log to this provider: that would lock
      // the mutex twice.
      if (!failureReported_ && onWriteFailure_) onWriteFailure_(name_ + ": " + reason);
      failureReported_ = true;
      return;
    }
    rest += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace zentrova::util
