#pragma once
// The logger of one run: passes each message that is detailed enough to every added sink.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ILogger.h"

namespace zentrova::fwupdate::controller {

class Logger : public util::ILogger {
 public:
  Logger() = default;
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // An empty pointer is ignored; a provider added twice receives every message twice.
  void AddLogProvider(std::shared_ptr<util::ILogProvider> provider) override;
  // Removes every entry that points to the same object.
  void RemoveLogProvider(std::shared_ptr<util::ILogProvider> provider) override;
  void SetMaximumDetail(util::LogLevel level) override;
  void Log(util::LogLevel level, std::string message) override;

  // The current wall-clock time in local time, formatted like strftime.
  static std::string GetTimestampString(const std::string& format);

 private:
  // Guards the list only; sinks are called outside the lock so that a sink may log or change
  // the list without deadlocking.
  std::mutex mutex_;
  std::vector<std::shared_ptr<util::ILogProvider>> providers_;
  std::atomic<util::LogLevel> maximumDetail_{util::LogLevel::Debug};
};

}  // namespace zentrova::fwupdate::controller
