#pragma once
// Starts Qt on the user's display, or finds out quietly that there is none.
#include <memory>

class QApplication;
class QTranslator;

namespace zentrova::fwupdate::gui::qt {

// The QApplication on the user's X11 or Wayland display, named "zova-fwupdate" (the name
// accessibility tools list it under); nullptr, with nothing printed and nothing shown, when no
// display is set or reachable. Qt sees no command-line arguments of ours.
std::unique_ptr<QApplication> StartApplicationOnDisplay();

// Qt's own texts (the Yes and No of a question box) in the language the bundle's texts are
// chosen in: the first two letters of the first of LC_ALL, LC_MESSAGES and LANG that is set.
// Returns the translator, owned by the application; nullptr (nothing changes) when Qt has no
// translation for that language.
QTranslator* InstallQtTranslations(QApplication& application);

}  // namespace zentrova::fwupdate::gui::qt
