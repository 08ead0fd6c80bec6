#pragma once
// Log levels and the two logging interfaces: a logger fans messages out to its providers.
#include <memory>
#include <string>

namespace zentrova::util {

// Smaller is more important; values outside 1..4 may be passed and are printed without label.
enum class LogLevel : int { Error = 1, Warning = 2, Info = 3, Debug = 4 };

class ILogProvider {
 public:
  virtual ~ILogProvider() = default;
  virtual void Log(LogLevel level, const std::string& message) = 0;
};

class ILogger {
 public:
  virtual ~ILogger() = default;
  virtual void AddLogProvider(std::shared_ptr<ILogProvider> provider) = 0;
  virtual void RemoveLogProvider(std::shared_ptr<ILogProvider> provider) = 0;
  virtual void SetMaximumDetail(LogLevel level) = 0;
  virtual void Log(LogLevel level, std::string message) = 0;
};

}  // namespace zentrova::util
