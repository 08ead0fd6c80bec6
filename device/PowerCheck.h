#pragma once
// Whether the host's power supply allows a firmware update to start.
#include "base/Result.h"

namespace zentrova::util::powercheck {

// Refused (Result built from errorcode::kHostBatteryLevel) when the host runs on a battery at
// half charge or less.
Result CanPerformUpdate();

}  // namespace zentrova::util::powercheck
