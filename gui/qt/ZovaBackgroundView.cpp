/*
 * Fills the part of a widget that needs repainting with one stored colour; setting the colour
 * schedules a repaint, so a change shows without further calls.
 */
#include "gui/qt/ZovaBackgroundView.h"

#include <QPaintEvent>
#include <QPainter>

namespace zentrova::fwupdate::gui::qt {

ZovaBackgroundView::ZovaBackgroundView(QWidget* parent) : QWidget(parent) {}

void ZovaBackgroundView::setBackgroundColor(const QColor& color) {
  backgroundColor_ = color;
  update();
}

void ZovaBackgroundView::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (!backgroundColor_.isValid()) return;
  QPainter painter(this);
  painter.fillRect(event->rect(), backgroundColor_);
}

}  // namespace zentrova::fwupdate::gui::qt
