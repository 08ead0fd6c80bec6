#pragma once
// The window application's life cycle: once the application has started it makes the main window
// and its controller over the Qt view, and when it ends it builds the exit-code text.
#include <memory>
#include <optional>
#include <string>

class QTimer;

namespace zentrova::platform {
class IDispatcher;
}

namespace zentrova::fwupdate::app {
class InterruptGuard;
}

namespace zentrova::fwupdate::gui {
class ZovaWindowController;
}

namespace zentrova::fwupdate::gui::qt {

class ZovaQtTimerService;
class ZovaQtView;
class ZovaResponsivenessProbe;
class ZovaThreadPoolQueue;

class WindowLifecycle {
 public:
  // `interrupts` (may be null) holds off the stop signals while firmware is written; a signal
  // it held back ends the application once the update has ended. Needs a QApplication.
  explicit WindowLifecycle(app::InterruptGuard* interrupts);
  // The controller goes first: it waits for a running worker and stops its timers.
  ~WindowLifecycle();
  WindowLifecycle(const WindowLifecycle&) = delete;
  WindowLifecycle& operator=(const WindowLifecycle&) = delete;

  // Makes the window controller, loads the window (page 1) and brings it to the front.
  void Launch();
  // The close rule: false (and the window shakes) while an update runs.
  bool MayQuit();
  bool QuitsWithLastWindow() const { return true; }
  // The exit-code text of the window's exit code.
  std::optional<std::string> ExitCodeText() const;

  ZovaWindowController* windowController() const { return controller_.get(); }
  ZovaQtView* view() const { return view_.get(); }

  // Logged when the window's display went away (the X server ended, the window was killed).
  static constexpr const char* kDisplayLost =
      "The window's display is gone; the update stops after the current task.";

  // What the process does when the display goes during an update: Qt then ends it at once with
  // exit(1), from the GUI thread. The run is asked to stop (as by a signal), the task that is
  // writing finishes, the exit-code text of the run's outcome is printed and the process ends
  // with that code, tearing nothing down under the worker. Without a run it prints the exit-code
  // text of the page's outcome (1 unless an update ended on page 5 or 6). Does not return.
  [[noreturn]] void EndAfterLostDisplay();

 private:
  void EndAfterHeldBackSignal();

  app::InterruptGuard* interrupts_;
  std::shared_ptr<platform::IDispatcher> mainQueue_;
  std::shared_ptr<ZovaQtTimerService> timers_;
  std::shared_ptr<ZovaThreadPoolQueue> background_;
  std::unique_ptr<ZovaQtView> view_;
  std::unique_ptr<ZovaWindowController> controller_;
  std::unique_ptr<ZovaResponsivenessProbe> probe_;
  std::unique_ptr<QTimer> signalWatch_;
};

}  // namespace zentrova::fwupdate::gui::qt
