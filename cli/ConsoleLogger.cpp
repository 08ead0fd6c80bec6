#include "cli/ConsoleLogger.h"

#include "cli/SyncOstream.h"
#include "core/LogLevelText.h"

namespace zentrova::fwupdate::clifrontend {

ConsoleLogger::ConsoleLogger(util::LogLevel maxLevel, sync_basic_ostream<char>& out)
    : maxLevel_(maxLevel), out_(out) {}

void ConsoleLogger::Log(util::LogLevel level, const std::string& message) {
  if (static_cast<int>(level) > static_cast<int>(maxLevel_)) return;
  // Prefix, message and line break in one piece, written and flushed under the console lock
  // that the progress dots take too.
  std::string line(util::LogLevelConsolePrefix(level));
  line += message;
  line += '\n';
  out_ << "" << line << std::flush;
}

}  // namespace zentrova::fwupdate::clifrontend
