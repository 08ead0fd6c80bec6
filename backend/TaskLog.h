#pragma once
// How the shared camera helpers log: through the task that calls them.
#include <functional>
#include <string>

#include "core/ILogger.h"

namespace zentrova::fwupdate::backend {

using TaskLog = std::function<void(const std::string& message, util::LogLevel level)>;

}  // namespace zentrova::fwupdate::backend
