#pragma once
// Where the upload reports what it did: a callback the caller routes to its own log.
#include <functional>
#include <string>

namespace zentrova::analytic {

// The values of the application's log levels, so a caller can pass them on with a cast.
enum class UploadLogLevel : int { Error = 1, Warning = 2, Info = 3, Debug = 4 };

// Lines never carry a credential.
using UploadLog = std::function<void(UploadLogLevel level, const std::string& message)>;

// Calls `log` when it is set.
inline void Report(const UploadLog& log, UploadLogLevel level, const std::string& message) {
  if (log) log(level, message);
}

}  // namespace zentrova::analytic
