#pragma once
// The window's timers and delayed work as QTimers on the GUI thread.
#include <QObject>
#include <chrono>

#include "gui/IZovaTimerService.h"

namespace zentrova::fwupdate::gui::qt {

class ZovaQtTimerService : public IZovaTimerService {
 public:
  // The shortest period a timer gets: an interval of 0 ("as often as the event loop allows")
  // would otherwise be a timer that fires on every pass of the loop and keeps a core busy.
  static constexpr std::chrono::milliseconds kMinimumPeriod{10};

  ZovaQtTimerService();
  ~ZovaQtTimerService() override;
  ZovaQtTimerService(const ZovaQtTimerService&) = delete;
  ZovaQtTimerService& operator=(const ZovaQtTimerService&) = delete;

  std::unique_ptr<IZovaTimer> StartTimer(std::chrono::milliseconds interval, bool repeats,
                                         std::function<void()> fire) override;
  // Work still delayed when the service goes is dropped.
  void RunAfter(std::chrono::milliseconds delay, std::function<void()> work) override;

 private:
  QObject* context_;
};

}  // namespace zentrova::fwupdate::gui::qt
