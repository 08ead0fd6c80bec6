#pragma once
// Opens a web page in the desktop's default browser.
#include <QString>

namespace zentrova::fwupdate::gui::qt {

// Only absolute http and https addresses are opened: the address comes from a setting, and a
// file: or other scheme would make the desktop open or run a local file instead of a page.
// False when refused or when no browser took it.
bool OpenInDefaultBrowser(const QString& address);

}  // namespace zentrova::fwupdate::gui::qt
