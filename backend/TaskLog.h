#pragma once
// How the shared camera steps reach the task that runs them: its log, and its failure record.
#include <functional>
#include <string>

#include "core/ILogger.h"

namespace zentrova::fwupdate::backend {

using TaskLog = std::function<void(const std::string& message, util::LogLevel level)>;

// A failed step: logs its text at error level, keeps its error code and answers false.
using StepFailure = std::function<bool(const std::string& message, int code)>;

}  // namespace zentrova::fwupdate::backend
