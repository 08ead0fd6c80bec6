#pragma once
// A log sink that appends one time-stamped line per message to a text file.
#include <functional>
#include <mutex>
#include <string>

#include "core/ILogger.h"

namespace zentrova::util {

class TextFileLogProvider : public ILogProvider {
 public:
  // Called once, with the reason, the first time a line cannot be written (a full disk).
  using WriteFailureHandler = std::function<void(const std::string& reason)>;

  // An empty name becomes "<local time %Y%m%d-%H%M%S>.log" in the current directory. Throws
  // std::runtime_error("Failed to open log file: " + name + ": " + reason) when the file
  // cannot be opened or is not a regular file. A symbolic link is refused and a FIFO does not
  // block: the console log lives in a shared directory where another user could plant either.
  explicit TextFileLogProvider(std::string name, WriteFailureHandler onWriteFailure = {});
  ~TextFileLogProvider() override;
  TextFileLogProvider(const TextFileLogProvider&) = delete;
  TextFileLogProvider& operator=(const TextFileLogProvider&) = delete;

  const std::string& GetFileName() const { return name_; }
  // Writes and flushes one whole line; safe to call from several threads at once.
  void Log(LogLevel level, const std::string& message) override;

 private:
  std::string name_;
  WriteFailureHandler onWriteFailure_;
  std::mutex mutex_;
  int fd_ = -1;
  bool failureReported_ = false;
};

}  // namespace zentrova::util
