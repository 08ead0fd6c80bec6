#include "cli/ConsoleLogger.h"

#include "cli/SyncOstream.h"
#include "core/LogLevelText.h"

namespace zentrova::fwupdate::clifrontend {

ConsoleLogger::ConsoleLogger(util::LogLevel maxLevel) : maxLevel_(maxLevel) {}

void ConsoleLogger::Log(util::LogLevel level, const std::string& message) {
  if (static_cast<int>(level) > static_cast<int>(maxLevel_)) return;
  // The empty first insertion takes the console lock for the whole line.
  scout << "" << util::LogLevelConsolePrefix(level) << message << "\n";
}

}  // namespace zentrova::fwupdate::clifrontend
