#pragma once
// The QApplication of the widget tests: one for the whole binary, on the offscreen platform.
#include <QImage>
#include <QObject>
#include <QWidget>

namespace zentrova::fwupdate::gui::qt::testing {

// The widget as it draws itself (no window background unless it fills its own), at one image
// pixel per widget pixel, over transparency.
QImage Render(QWidget& widget);

// Moves every running animation owned by `owner` on by `milliseconds`, without real time
// passing: Qt's own animation timer advances only when the event loop runs.
void AdvanceAnimations(QObject& owner, int milliseconds);

}  // namespace zentrova::fwupdate::gui::qt::testing
