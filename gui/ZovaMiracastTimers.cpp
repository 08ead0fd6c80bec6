#include "gui/ZovaMiracastTimers.h"

#include "gui/ZovaImpl.h"
#include "gui/ZovaTimerRegistry.h"

namespace zentrova::fwupdate::gui {

bool ZovaMiracastTimers::Owns(const std::string& identifier) {
  return identifier == kStopVersionQueryTimer || identifier == kGetVersionTimer ||
         identifier == kProcessDeviceChangeEventsTimer || identifier == kUpdateLoopTimer;
}

void ZovaMiracastTimers::onShouldStopMiracastTimer() {
  timers_.Kill(kGetVersionTimer);
  timers_.Kill(kStopVersionQueryTimer);
}

void ZovaMiracastTimers::onTimerFire(const std::string& identifier, ZovaImpl* implementation) {
  if (identifier == kStopVersionQueryTimer) {
    // The query is given up.
    timers_.Kill(kGetVersionTimer);
    timers_.Kill(kStopVersionQueryTimer);
    if (implementation != nullptr) implementation->StopMiracastVersionQuery();
    closeWaitWindow_();
    return;
  }
  if (implementation == nullptr) return;
  if (identifier == kGetVersionTimer) return implementation->ResetMiracastTask();
  if (identifier == kProcessDeviceChangeEventsTimer) {
    return implementation->ProcessDeviceChangeEvents();
  }
  if (identifier == kUpdateLoopTimer) implementation->StartUpdateLoop();
}

}  // namespace zentrova::fwupdate::gui
