#pragma once
// Screen-reader support for the window's own controls: the progress bar reports its value and
// range, the spinner that something is busy; and a way to name a widget after its outlet.
#include <QString>
#include <QWidget>

namespace zentrova::fwupdate::gui::qt {

// Teaches Qt's accessibility layer the controls above; safe to call any number of times.
void InstallZovaAccessibility();

// Gives `widget` its outlet name as object name, and an accessible name when one is given
// (a widget with visible text is read by that text already).
template <typename Widget>
Widget* NameOutlet(Widget* widget, const QString& outlet, const QString& accessibleName = {}) {
  widget->setObjectName(outlet);
  if (!accessibleName.isEmpty()) widget->setAccessibleName(accessibleName);
  return widget;
}

}  // namespace zentrova::fwupdate::gui::qt
