// The main of the tests that run the window on an X server of their own: without Xvfb the binary
// exits with 77 (CTest's skip), and Qt must then run on that server, not on another platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

#include "tests/gui/qt/XvfbServer.h"

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libxcb\nleak:libX11\n";
}
extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so\nrace:libQt6Gui.so\nrace:libQt6XcbQpa.so\nrace:libglib-2.0.so\n"
         "race:libdbus-1.so\n";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  zentrova::fwupdate::gui::qt::testing::XvfbServer server("1024x768x24");
  if (!server.display()) {
    std::puts("SKIP: Xvfb cannot start on this machine");
    return 77;
  }
  setenv("DISPLAY", server.display()->c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("QT_QPA_PLATFORM");
  // No session bus: the window needs none, and D-Bus would start one for the X display.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zova-no-session-bus", 1);
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication application(qtArgc, qtArgv);
  if (QGuiApplication::platformName() != "xcb") {
    std::fprintf(stderr, "Qt runs on %s, not on the X server\n",
                 qPrintable(QGuiApplication::platformName()));
    return 1;
  }
  return RUN_ALL_TESTS();
}
