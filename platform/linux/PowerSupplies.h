#pragma once
// The host's power as the power_supply class shows it, in the shape the power check reads.
#include <vector>

#include "platform/UsbHost.h"
#include "platform/linux/UdevHandles.h"

namespace zentrova::platform::linuxhost {

// Nothing when the host has no battery of its own (a desktop; a mouse's battery, scope
// "Device", is not the host's). Otherwise two sources: first the host's batteries as one
// (their mean charge, weighted by their full energy when each reports it), then its power
// adapters as one; both count as charging when a Mains or USB adapter is online or a UPS
// runs on line power. A host on battery thus shows two sources, the first not charging.
std::vector<PowerSource> ReadPowerSources(udev* context);

}  // namespace zentrova::platform::linuxhost
