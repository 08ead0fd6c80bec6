#include "cli/ConsoleLogger.h"

#include "cli/SyncOstream.h"

namespace zentrova::fwupdate::clifrontend {

namespace {

const char* ConsolePrefix(util::LogLevel level) {
  switch (level) {
    case util::LogLevel::Error:
      return "ERROR: ";
    case util::LogLevel::Warning:
      return "Warning: ";
    case util::LogLevel::Info:
      return "Info: ";
    case util::LogLevel::Debug:
      return "Debug: ";
  }
  return "";
}

}  // namespace

ConsoleLogger::ConsoleLogger(util::LogLevel maxLevel) : maxLevel_(maxLevel) {}

void ConsoleLogger::Log(util::LogLevel level, const std::string& message) {
  if (static_cast<int>(level) > static_cast<int>(maxLevel_)) return;
  scout << ConsolePrefix(level) << message << "\n";
}

}  // namespace zentrova::fwupdate::clifrontend
