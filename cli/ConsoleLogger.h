#pragma once
// The console log sink: prints each message up to a maximum level, with its level prefix.
#include <string>

#include "core/ILogger.h"

namespace zentrova::fwupdate::clifrontend {

class ConsoleLogger : public util::ILogProvider {
 public:
  explicit ConsoleLogger(util::LogLevel maxLevel);

  void Log(util::LogLevel level, const std::string& message) override;

 private:
  util::LogLevel maxLevel_;
};

}  // namespace zentrova::fwupdate::clifrontend
