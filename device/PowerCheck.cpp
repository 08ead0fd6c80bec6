#include "device/PowerCheck.h"

#include <vector>

#include "base/ErrorCode.h"
#include "platform/UsbHost.h"

namespace zentrova::util::powercheck {

namespace {
constexpr int kMinimumCapacity = 50;
}  // namespace

Result CanPerformUpdate() {
  platform::IUsbHost* host = platform::Host();
  const std::vector<platform::PowerSource> sources =
      host != nullptr ? host->PowerSources() : std::vector<platform::PowerSource>{};
  // No battery, or a single source: nothing to protect against.
  if (sources.size() <= 1) return Result(true);
  const platform::PowerSource& first = sources.front();
  if (first.capacity > kMinimumCapacity || first.charging) return Result(true);
  // The controller reports the refusal under this code.
  return Result(static_cast<unsigned long>(errorcode::kHostBatteryLevel));
}

}  // namespace zentrova::util::powercheck
