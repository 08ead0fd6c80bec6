/*
 * Draws a ring of spokes whose bright head moves one spoke per timer tick. Starting and stopping
 * switch the timer, request a repaint and tell assistive technology; painting reads only the
 * current step and the widget's size.
 */
#include "gui/qt/ZovaSpinner.h"

#include <QAccessible>
#include <QPainter>
#include <algorithm>

#include "gui/qt/ZovaAccessibility.h"
#include "gui/qt/ZovaPalette.h"

namespace zentrova::fwupdate::gui::qt {

ZovaSpinner::ZovaSpinner(QWidget* parent) : QWidget(parent) {
  InstallZovaAccessibility();
  setAccessibleName(tr("Busy"));
  timer_.setInterval(kStepMs);
  connect(&timer_, &QTimer::timeout, this, &ZovaSpinner::Advance);
}

void ZovaSpinner::startAnimation() {
  if (timer_.isActive()) return;
  timer_.start();
  update();
  QAccessible::State busy;
  busy.busy = true;
  QAccessibleStateChangeEvent changed(this, busy);
  QAccessible::updateAccessibility(&changed);
}

void ZovaSpinner::stopAnimation() {
  if (!timer_.isActive()) return;
  timer_.stop();
  update();
  QAccessible::State busy;
  // The event names the flags that changed, not their new values, so busy is set on stopping too.
  busy.busy = true;
  QAccessibleStateChangeEvent changed(this, busy);
  QAccessible::updateAccessibility(&changed);
}

void ZovaSpinner::setDisplayedWhenStopped(bool displayed) {
  displayedWhenStopped_ = displayed;
  update();
}

void ZovaSpinner::Advance() {
  step_ = (step_ + 1) % kSpokes;
  update();
}

void ZovaSpinner::paintEvent(QPaintEvent*) {
  if (!isAnimating() && !displayedWhenStopped_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double side = std::min(width(), height());
  const double outer = side / 2.0;
  const double inner = outer * 0.45;
  painter.translate(width() / 2.0, height() / 2.0);
  // Adding kSpokes keeps the remainder from going negative: with 12 spokes, step 2 and i 5 give 9.
  for (int i = 0; i < kSpokes; ++i) {
    // The head is bright; the spokes behind it fade out.
    const int behind = (step_ - i + kSpokes) % kSpokes;
    QColor colour = kSSIWhiteColor;
    // Falls evenly from 1.0 at the head to 0.25 at the last spoke.
    colour.setAlphaF(1.0 - 0.75 * behind / (kSpokes - 1));
    painter.setPen(QPen(colour, std::max(2.0, side / 12.0), Qt::SolidLine, Qt::RoundCap));
    painter.save();
    painter.rotate(360.0 * i / kSpokes);
    // Ends short of the edge to leave room for the round cap: at side 48 the line stops at 21 and
    // the cap reaches 23 of 24.
    painter.drawLine(QPointF(0.0, -inner), QPointF(0.0, -outer + side / 16.0));
    painter.restore();
  }
}

}  // namespace zentrova::fwupdate::gui::qt
