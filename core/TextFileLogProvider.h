#pragma once
// A log sink that appends one time-stamped line per message to a text file.
#include <mutex>
#include <string>

#include "core/ILogger.h"

namespace zentrova::util {

class TextFileLogProvider : public ILogProvider {
 public:
  // An empty name becomes "<local time %Y%m%d-%H%M%S>.log" in the current directory. Throws
  // std::runtime_error("Failed to open log file: " + name) when the file cannot be opened,
  // and when the name is a symbolic link: the console log lives in a shared directory where
  // another user could plant one to make us append to their choice of file.
  explicit TextFileLogProvider(std::string name);
  ~TextFileLogProvider() override;
  TextFileLogProvider(const TextFileLogProvider&) = delete;
  TextFileLogProvider& operator=(const TextFileLogProvider&) = delete;

  const std::string& GetFileName() const { return name_; }
  // Writes and flushes one whole line; safe to call from several threads at once.
  void Log(LogLevel level, const std::string& message) override;

 private:
  std::string name_;
  std::mutex mutex_;
  int fd_ = -1;
};

}  // namespace zentrova::util
