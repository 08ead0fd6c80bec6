#pragma once
// Starts Qt on the user's display, or finds out quietly that there is none.
#include <memory>

class QApplication;

namespace zentrova::fwupdate::gui::qt {

// The QApplication on the user's X11 or Wayland display, named "zova-fwupdate" (the name
// accessibility tools list it under); nullptr, with nothing printed and nothing shown, when no
// display is set or reachable. Qt sees no command-line arguments of ours.
std::unique_ptr<QApplication> StartApplicationOnDisplay();

}  // namespace zentrova::fwupdate::gui::qt
