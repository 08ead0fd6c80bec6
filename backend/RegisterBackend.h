#pragma once
// Registers the three camera tasks with a controller, in the order they run.
#include "core/IUpdateController.h"

namespace zentrova::fwupdate::backend {

// video, eeprom, videoble, each with the controller's logger; false at the first refusal.
bool RegisterBackend(IUpdateController& controller);

}  // namespace zentrova::fwupdate::backend
