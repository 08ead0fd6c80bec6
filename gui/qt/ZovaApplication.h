#pragma once
// The windowed face of the program: the application's event loop around the main window.
#include <optional>

namespace zentrova::fwupdate::app {
class InterruptGuard;
}

namespace zentrova::fwupdate::gui::qt {

// Runs the window until the application ends, prints the exit-code text on standard output and
// returns the window's exit code. nullopt, with nothing shown or printed, when no display can be
// reached. `interrupts` (may be null) is the process's guard of the stop signals.
std::optional<int> RunZovaApplication(app::InterruptGuard* interrupts);

}  // namespace zentrova::fwupdate::gui::qt
