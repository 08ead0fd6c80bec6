#include "core/LogLevelText.h"

namespace zentrova::util {

std::string_view LogLevelFileLabel(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "ERROR:   ";
    case LogLevel::Warning: return "Warning: ";
    case LogLevel::Info: return "Info:    ";
    case LogLevel::Debug: return "Debug:   ";
  }
  return "         ";
}

std::string_view LogLevelConsolePrefix(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "ERROR: ";
    case LogLevel::Warning: return "Warning: ";
    case LogLevel::Info: return "Info: ";
    case LogLevel::Debug: return "Debug: ";
  }
  return "";
}

}  // namespace zentrova::util
