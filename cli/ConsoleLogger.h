#pragma once
// The console log sink: prints each message up to a maximum level, with its level prefix.
#include <string>

#include "cli/SyncOstream.h"
#include "core/ILogger.h"

namespace zentrova::fwupdate::clifrontend {

class ConsoleLogger : public util::ILogProvider {
 public:
  // Prints to `out`: standard output unless the console's output is a JSON document.
  explicit ConsoleLogger(util::LogLevel maxLevel, sync_basic_ostream<char>& out = scout);

  void Log(util::LogLevel level, const std::string& message) override;

 private:
  util::LogLevel maxLevel_;
  sync_basic_ostream<char>& out_;
};

}  // namespace zentrova::fwupdate::clifrontend
