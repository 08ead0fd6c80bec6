#pragma once
// The texts that mark a log level: the fixed-width label of log files and the console prefix.
#include <string_view>

#include "core/ILogger.h"

namespace zentrova::util {

// Nine characters for every level, nine blanks for a value outside the enumeration.
std::string_view LogLevelFileLabel(LogLevel level);
// "ERROR: ", "Warning: ", "Info: ", "Debug: "; empty for a value outside the enumeration.
std::string_view LogLevelConsolePrefix(LogLevel level);

}  // namespace zentrova::util
