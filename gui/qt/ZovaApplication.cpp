/*
 * Starts Qt, runs the event loop around one window lifecycle and carries its exit code out as the
 * result.
 */
#include "gui/qt/ZovaApplication.h"

#include <QApplication>
#include <iostream>
#include <memory>

#include "gui/ZovaWindowController.h"
#include "gui/qt/DisplayApplication.h"
#include "gui/qt/WindowLifecycle.h"

namespace zentrova::fwupdate::gui::qt {

std::optional<int> RunZovaApplication(app::InterruptGuard* interrupts) {
  std::unique_ptr<QApplication> application = StartApplicationOnDisplay();
  if (!application) return std::nullopt;
  int exitCode = 0;
  {
    // The inner scope destroys the lifecycle while the application still exists, since its widgets
    // and timers need one. The exit code is therefore read before the scope ends.
    WindowLifecycle lifecycle(interrupts);
    application->setQuitOnLastWindowClosed(lifecycle.QuitsWithLastWindow());
    lifecycle.Launch();
    QApplication::exec();
    // Built at termination and printed, so that whatever started the updater can read it.
    if (const std::optional<std::string> text = lifecycle.ExitCodeText()) {
      std::cout << *text << std::endl;
    }
    exitCode = lifecycle.windowController()->exitCode();
  }
  return exitCode;
}

}  // namespace zentrova::fwupdate::gui::qt
