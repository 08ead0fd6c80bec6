/*
 * Starts the application on a display, lets the delegate launch, runs the event loop, then prints
 * the delegate's closing text and returns its window controller's exit code.
 */
#include "gui/qt/ZovaApplication.h"

#include <QApplication>
#include <iostream>
#include <memory>

#include "gui/ZovaWindowController.h"
#include "gui/qt/AppDelegate.h"
#include "gui/qt/DisplayApplication.h"

namespace zentrova::fwupdate::gui::qt {

std::optional<int> RunZovaApplication(app::InterruptGuard* interrupts) {
  std::unique_ptr<QApplication> application = StartApplicationOnDisplay();
  if (!application) return std::nullopt;
  int exitCode = 0;
  {
    // This scope destroys the delegate before the QApplication, which Qt widgets must not outlive;
    // the exit code is copied out first.
    AppDelegate delegate(interrupts);
    application->setQuitOnLastWindowClosed(
        delegate.applicationShouldTerminateAfterLastWindowClosed());
    delegate.applicationDidFinishLaunching();
    QApplication::exec();
    // Built at termination and printed, so that whatever started the updater can read it.
    if (const std::optional<std::string> text = delegate.applicationWillTerminate()) {
      std::cout << *text << std::endl;
    }
    exitCode = delegate.windowController()->exitCode();
  }
  return exitCode;
}

}  // namespace zentrova::fwupdate::gui::qt
