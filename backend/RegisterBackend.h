#pragma once
// Registers the camera tasks (backend/CameraTasks.h) with a controller, in the order they run.
#include "core/IUpdateController.h"

namespace zentrova::fwupdate::backend {

// Each with the controller's logger; false at the first refusal.
bool RegisterBackend(IUpdateController& controller);

}  // namespace zentrova::fwupdate::backend
