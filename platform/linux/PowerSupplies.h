#pragma once
// The host's own power sources from the power_supply class: batteries and UPSes that feed the
// host, not the batteries of attached devices.
#include <vector>

#include "platform/UsbHost.h"
#include "platform/linux/UdevHandles.h"

namespace zentrova::platform::linuxhost {

// Entries of type "Battery" or "UPS" whose scope is not "Device", sorted by name.
std::vector<PowerSource> ReadPowerSources(udev* context);

}  // namespace zentrova::platform::linuxhost
