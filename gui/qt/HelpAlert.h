#pragma once
// The help text as an information alert, when there is a display to show it on.
#include <functional>
#include <string>

class QMessageBox;

namespace zentrova::fwupdate::clifrontend {

// Runs once the alert is up; tests use it to read and dismiss the alert.
using AlertShown = std::function<void(QMessageBox&)>;

// False, with nothing shown, when no display is reachable (no DISPLAY or WAYLAND_DISPLAY, or
// Qt cannot connect to it). Otherwise runs the alert modally and returns true.
bool ShowHelpAlert(const std::string& text, const std::string& title,
                   const AlertShown& onShown = {});

// Runs the alert on an already started QApplication.
void RunHelpAlert(const std::string& text, const std::string& title,
                  const AlertShown& onShown = {});

}  // namespace zentrova::fwupdate::clifrontend
