#pragma once
// The timers of the Miracast version query and update loop, a feature this build has no task
// for. The driver's events still start and stop them, and each still reaches the driver when it
// fires; nothing else of the window knows their names.
#include <functional>
#include <string>

namespace zentrova::fwupdate::gui {

class ZovaImpl;
class ZovaTimerRegistry;

class ZovaMiracastTimers {
 public:
  static constexpr const char* kStopVersionQueryTimer = "TID_STOPMIRACASTVERSIONQUERY";
  static constexpr const char* kGetVersionTimer = "TID_GETMIRACASTVERSION";
  static constexpr const char* kProcessDeviceChangeEventsTimer = "TID_PROCESSDEVICECHANGEEVENTS";
  static constexpr const char* kUpdateLoopTimer = "TID_UPDATE_LOOP";
  // How long the version query may take before it is given up.
  static constexpr unsigned kVersionQueryTimeoutMs = 270000;

  // `closeWaitWindow` takes the wait window down when the query is given up.
  ZovaMiracastTimers(ZovaTimerRegistry& timers, std::function<void()> closeWaitWindow)
      : timers_(timers), closeWaitWindow_(std::move(closeWaitWindow)) {}
  ZovaMiracastTimers(const ZovaMiracastTimers&) = delete;
  ZovaMiracastTimers& operator=(const ZovaMiracastTimers&) = delete;

  // One of the names above.
  static bool Owns(const std::string& identifier);

  // The driver has its versions: both query timers stop.
  void onShouldStopMiracastTimer();
  // One of these timers fired.
  void onTimerFire(const std::string& identifier, ZovaImpl* implementation);

 private:
  ZovaTimerRegistry& timers_;
  std::function<void()> closeWaitWindow_;
};

}  // namespace zentrova::fwupdate::gui
