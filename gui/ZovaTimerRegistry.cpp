#include "gui/ZovaTimerRegistry.h"

#include <utility>

namespace zentrova::fwupdate::gui {

void ZovaTimerRegistry::Set(const std::string& identifier, std::chrono::milliseconds wait,
                            bool repeats, std::function<void()> fire) {
  std::unique_ptr<IZovaTimer>& slot = timers_[identifier];
  // A replaced timer could never be reached again; a repeating one would tick for ever.
  if (slot) slot->Invalidate();
  slot = service_->StartTimer(wait, repeats, std::move(fire));
}

void ZovaTimerRegistry::Kill(const std::string& identifier) {
  const auto it = timers_.find(identifier);
  if (it != timers_.end() && it->second && it->second->IsValid()) it->second->Invalidate();
}

}  // namespace zentrova::fwupdate::gui
