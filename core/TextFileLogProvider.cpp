#include "core/TextFileLogProvider.h"

#include <stdexcept>

#include "core/LogLevelText.h"
#include "core/Logger.h"

namespace zentrova::util {

using fwupdate::controller::Logger;

TextFileLogProvider::TextFileLogProvider(std::string name) : name_(std::move(name)) {
  if (name_.empty()) name_ = Logger::GetTimestampString("%Y%m%d-%H%M%S") + ".log";
  stream_.open(name_, std::ios::out | std::ios::app);
  if (!stream_.is_open()) throw std::runtime_error("Failed to open log file: " + name_);
}

void TextFileLogProvider::Log(LogLevel level, const std::string& message) {
  std::string line = "[" + Logger::GetTimestampString("%Y-%m-%d %H:%M:%S") + "] ";
  line += LogLevelFileLabel(level);
  line += message;
  line += '\n';
  std::lock_guard<std::mutex> lock(mutex_);
  stream_.write(line.data(), static_cast<std::streamsize>(line.size()));
  stream_.flush();
}

}  // namespace zentrova::util
