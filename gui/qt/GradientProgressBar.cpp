#include "gui/qt/GradientProgressBar.h"

#include <QAccessible>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "gui/qt/ZovaAccessibility.h"
#include "gui/qt/ZovaPalette.h"

namespace zentrova::fwupdate::gui::qt {

namespace {

// Top to bottom: the gradients' angle of -90 degrees.
QLinearGradient Vertical(const QRectF& rect) {
  return QLinearGradient(rect.topLeft(), rect.bottomLeft());
}

QPainterPath Rounded(const QRectF& rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

}  // namespace

GradientProgressBar::GradientProgressBar(QWidget* parent)
    : QWidget(parent), valueAnimation_(new QPropertyAnimation(this, "internalDoubleValue", this)) {
  InstallZovaAccessibility();
  valueAnimation_->setDuration(kValueAnimationMs);
  valueAnimation_->setEasingCurve(QEasingCurve::Linear);
  setAccessibleName(tr("Progress"));
  UseBlueTheme();
}

void GradientProgressBar::setMinValue(double value) {
  minValue_ = value;
  update();
}

void GradientProgressBar::setMaxValue(double value) {
  maxValue_ = value;
  update();
}

void GradientProgressBar::setDoubleValue(double value) {
  valueAnimation_->stop();
  if (value > doubleValue_) {
    valueAnimation_->setStartValue(internalDoubleValue_);
    valueAnimation_->setEndValue(value);
    valueAnimation_->start();
  } else {
    setInternalDoubleValue(value);
  }
  doubleValue_ = value;
  QAccessibleValueChangeEvent changed(this, value);
  QAccessible::updateAccessibility(&changed);
}

void GradientProgressBar::setInternalDoubleValue(double value) {
  internalDoubleValue_ = value;
  update();
}

bool GradientProgressBar::isAnimating() const {
  return valueAnimation_->state() == QAbstractAnimation::Running;
}

void GradientProgressBar::setCornerRadius(double radius) {
  cornerRadius_ = radius;
  update();
}

void GradientProgressBar::setProgressBarInset(double inset) {
  progressBarInset_ = inset;
  update();
}

void GradientProgressBar::setGradientColor(const QList<QColor>& colours) {
  gradientColor_ = colours;
  update();
}

void GradientProgressBar::setGradientColorProgressBarBorder(const QList<QColor>& colours) {
  gradientColorProgressBarBorder_ = colours;
  update();
}

void GradientProgressBar::setGradientColorProgressBarEndLine(const QList<QColor>& colours) {
  gradientColorProgressBarEndLine_ = colours;
  update();
}

void GradientProgressBar::setProgressBarColor(const QColor& colour) {
  gradientColor_ = QList<QColor>(5, colour);
  update();
}

void GradientProgressBar::UseBlueTheme() {
  gradientColor_ = gradientColorBlue;
  gradientColorProgressBarBorder_ = kDefaultGradientColorProgressBarBorder;
  gradientColorProgressBarEndLine_ = kDefaultGradientColorProgressBarEndLine;
  update();
}

void GradientProgressBar::UseBlackTheme() {
  gradientColorProgressBarBorder_ = {QColor(Qt::black), QColor(Qt::black)};
  update();
}

QRectF GradientProgressBar::progressBarRect(const QRectF& bounds) const {
  double fraction = 0.0;
  if (maxValue_ > minValue_) {
    fraction = (internalDoubleValue_ - minValue_) / (maxValue_ - minValue_);
  }
  return QRectF(0.0, 0.0, std::round(fraction * bounds.width()), bounds.height());
}

void GradientProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds(rect());
  painter.save();
  drawProgressBarBorder(painter, bounds);
  drawProgressBar(painter, bounds);
  painter.restore();
}

void GradientProgressBar::drawProgressBarBorder(QPainter& painter, const QRectF& bounds) {
  const QPainterPath outline = Rounded(bounds, cornerRadius_);
  painter.save();
  painter.setClipPath(outline);
  if (gradientColorProgressBarBorder_.size() < 2) UseBlueTheme();
  QLinearGradient track = Vertical(bounds);
  track.setColorAt(0.0, gradientColorProgressBarBorder_[0]);
  track.setColorAt(1.0, gradientColorProgressBarBorder_[1]);
  painter.fillRect(bounds, track);
  painter.strokePath(outline, QPen(Qt::black, 1.0));
  painter.restore();
}

void GradientProgressBar::drawProgressBar(QPainter& painter, const QRectF& bounds) {
  const QRectF inner =
      bounds.adjusted(progressBarInset_, progressBarInset_, -progressBarInset_, -progressBarInset_);
  const QRectF bar = progressBarRect(bounds);
  if (bar.width() <= 0.0) return;
  painter.save();
  painter.setClipPath(Rounded(inner, cornerRadius_));
  // Indexing four body colours: a shorter list set from outside would read past its end.
  if (gradientColor_.size() < 4) UseBlueTheme();
  QLinearGradient body = Vertical(bar);
  const QList<QColor>& c = gradientColor_;
  body.setStops({{0.0, c[0]}, {0.1, c[1]}, {0.28, c[2]}, {0.49, c[3]}, {0.72, c[2]}, {1.0, c[1]}});
  painter.fillRect(bar, body);

  if (gradientColorProgressBarEndLine_.size() < 2) UseBlueTheme();
  const QRectF endLine(bar.width(), bar.top(), 1.0, bar.height());
  QLinearGradient line = Vertical(endLine);
  line.setColorAt(0.0, gradientColorProgressBarEndLine_[0]);
  line.setColorAt(1.0, gradientColorProgressBarEndLine_[1]);
  painter.fillRect(endLine, line);
  painter.restore();
}

}  // namespace zentrova::fwupdate::gui::qt
