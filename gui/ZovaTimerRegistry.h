#pragma once
// The window's timers by name: one timer a name, a new one replacing (and stopping) the old.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "gui/IZovaTimerService.h"

namespace zentrova::fwupdate::gui {

class ZovaTimerRegistry {
 public:
  explicit ZovaTimerRegistry(std::shared_ptr<IZovaTimerService> service)
      : service_(std::move(service)) {}
  ~ZovaTimerRegistry() { Clear(); }
  ZovaTimerRegistry(const ZovaTimerRegistry&) = delete;
  ZovaTimerRegistry& operator=(const ZovaTimerRegistry&) = delete;

  // Starts the timer `identifier`; `fire` runs on the GUI thread after `wait`, again every
  // `wait` when `repeats`.
  void Set(const std::string& identifier, std::chrono::milliseconds wait, bool repeats,
           std::function<void()> fire);
  // Stops it; nothing for a name without a running timer.
  void Kill(const std::string& identifier);
  // Stops them all.
  void Clear() { timers_.clear(); }

 private:
  std::shared_ptr<IZovaTimerService> service_;
  std::map<std::string, std::unique_ptr<IZovaTimer>> timers_;
};

}  // namespace zentrova::fwupdate::gui
