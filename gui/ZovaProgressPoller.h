#pragma once
// The window's progress reads: each tick reads the controller's two progress values off the
// GUI thread and hands them back on it, never more reads under way than allowed.
#include <functional>
#include <memory>

#include "core/IUpdateController.h"
#include "gui/IZovaBackgroundQueue.h"
#include "platform/Dispatcher.h"

namespace zentrova::fwupdate::gui {

class ZovaProgressPoller {
 public:
  // Runs on the GUI thread with the current operation's and the total progress (-1: none).
  using Apply = std::function<void(int current, int total)>;

  ZovaProgressPoller(std::shared_ptr<platform::IDispatcher> mainQueue,
                     std::shared_ptr<IZovaBackgroundQueue> background);
  // Closes: a read under way finishes first, and none delivers afterwards.
  ~ZovaProgressPoller();
  ZovaProgressPoller(const ZovaProgressPoller&) = delete;
  ZovaProgressPoller& operator=(const ZovaProgressPoller&) = delete;

  // Starts a read of `controller` unless the reads allowed are under way already. `controller`
  // must outlive the poller or its Close.
  void Poll(IUpdateController* controller, Apply apply);
  // After this no read touches a controller.
  void Close();

  // How many progress reads may be under way at once, however fast the timer ticks.
  static constexpr int kMaxReadsInFlight = 1;

 private:
  struct Reads;

  std::shared_ptr<platform::IDispatcher> mainQueue_;
  std::shared_ptr<IZovaBackgroundQueue> background_;
  std::shared_ptr<Reads> reads_;
};

}  // namespace zentrova::fwupdate::gui
