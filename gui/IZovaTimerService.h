#pragma once
// Timers and delayed work on the GUI thread; the Qt layer implements it with QTimer.
#include <chrono>
#include <functional>
#include <memory>

namespace zentrova::fwupdate::gui {

class IZovaTimer {
 public:
  // Stops the timer.
  virtual ~IZovaTimer() = default;
  // Stops the timer; it never fires again.
  virtual void Invalidate() = 0;
  // False once invalidated, and for a one-shot timer once it has fired.
  virtual bool IsValid() const = 0;
};

class IZovaTimerService {
 public:
  virtual ~IZovaTimerService() = default;
  // `fire` runs on the GUI thread after `interval`, and again every `interval` when `repeats`.
  // An interval of 0 fires as often as the event loop allows.
  virtual std::unique_ptr<IZovaTimer> StartTimer(std::chrono::milliseconds interval, bool repeats,
                                                 std::function<void()> fire) = 0;
  // Runs `work` once on the GUI thread after `delay`.
  virtual void RunAfter(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

}  // namespace zentrova::fwupdate::gui
