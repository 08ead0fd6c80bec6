/*
 * Paints a button from its current state: drawWithFrame fills the background, calls drawTitle for
 * the text and outlines a focused button, reading text, font, palette and focus from the view at
 * each call.
 */
#include "gui/qt/ZovaButtonCell.h"

#include <QPainter>

#include "gui/qt/ZovaButton.h"

namespace zentrova::fwupdate::gui::qt {

void ZovaButtonCell::drawWithFrame(QPainter& painter, const QRect& frame,
                                   const ZovaButton& view) const {
  const bool enabled = view.isEnabled();
  const QColor background = enabled ? enabledBackgroundColor_ : disabledBackgroundColor_;
  painter.fillRect(frame, background.isValid() ? background
                                               : view.palette().color(enabled ? QPalette::Active
                                                                              : QPalette::Disabled,
                                                                      QPalette::Button));
  drawTitle(painter, view.text(), frame, view);
  if (view.hasFocus()) {
    // Keyboard users need to see where they are; the outline takes the title's colour.
    painter.setBrush(Qt::NoBrush);
    // Uses the pen drawTitle left in the painter, so it must come after that call. A 110 x 30
    // frame becomes 105 x 25 at (2, 2); the one-pixel pen then covers columns 2 to 107, leaving
    // two pixels free on both sides.
    painter.drawRect(frame.adjusted(2, 2, -3, -3));
  }
}

void ZovaButtonCell::drawTitle(QPainter& painter, const QString& title, const QRect& frame,
                               const ZovaButton& view) const {
  const bool enabled = view.isEnabled();
  QString shown = title;
  QColor colour = enabledTextColor_;
  if (!enabled) {
    if (!view.alternateTitle().isEmpty()) shown = view.alternateTitle();
    colour = disabledTextColor_;
  }
  if (!colour.isValid()) {
    colour =
        view.palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
  }
  painter.setPen(colour);
  painter.setFont(view.font());
  painter.drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, shown);
}

}  // namespace zentrova::fwupdate::gui::qt
