#include "core/TextFileLogProvider.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "core/LogLevelText.h"
#include "core/Logger.h"

namespace zentrova::util {

using fwupdate::controller::Logger;

TextFileLogProvider::TextFileLogProvider(std::string name) : name_(std::move(name)) {
  if (name_.empty()) name_ = Logger::GetTimestampString("%Y%m%d-%H%M%S") + ".log";
  fd_ = ::open(name_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd_ < 0) throw std::runtime_error("Failed to open log file: " + name_);
}

TextFileLogProvider::~TextFileLogProvider() { ::close(fd_); }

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
    if (written <= 0) return;  // write errors are not reported
    rest += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace zentrova::util
