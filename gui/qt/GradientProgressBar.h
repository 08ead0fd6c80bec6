#pragma once
// A progress bar drawn with gradients: a bordered track, a bar whose drawn value glides up to a
// higher value and jumps down to a lower one, and a thin line where the bar ends.
#include <QColor>
#include <QList>
#include <QPropertyAnimation>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace zentrova::fwupdate::gui::qt {

class GradientProgressBar : public QWidget {
  Q_OBJECT
  Q_PROPERTY(double internalDoubleValue READ internalDoubleValue WRITE setInternalDoubleValue)

 public:
  static constexpr int kValueAnimationMs = 250;

  // Range 0 to 100, value 0, blue theme.
  explicit GradientProgressBar(QWidget* parent = nullptr);

  double minValue() const { return minValue_; }
  double maxValue() const { return maxValue_; }
  void setMinValue(double value);
  void setMaxValue(double value);
  double doubleValue() const { return doubleValue_; }
  // A higher value is reached by animating the drawn value; a lower or equal one at once.
  void setDoubleValue(double value);
  // The value actually drawn.
  double internalDoubleValue() const { return internalDoubleValue_; }
  void setInternalDoubleValue(double value);
  bool isAnimating() const;

  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius);
  double progressBarInset() const { return progressBarInset_; }
  void setProgressBarInset(double inset);

  // The bar body (at least 4 colours), the track border and the end line (2 colours each).
  const QList<QColor>& gradientColor() const { return gradientColor_; }
  const QList<QColor>& gradientColorProgressBarBorder() const {
    return gradientColorProgressBarBorder_;
  }
  const QList<QColor>& gradientColorProgressBarEndLine() const {
    return gradientColorProgressBarEndLine_;
  }
  void setGradientColor(const QList<QColor>& colours);
  void setGradientColorProgressBarBorder(const QList<QColor>& colours);
  void setGradientColorProgressBarEndLine(const QList<QColor>& colours);

  // A flat bar body of one colour.
  void setProgressBarColor(const QColor& colour);
  void UseBlueTheme();
  // A black track; body and end line stay as they are.
  void UseBlackTheme();

  // The bar for `bounds`: from the left edge, the drawn value's share of the width (rounded),
  // the full height. Empty when the range is empty.
  QRectF progressBarRect(const QRectF& bounds) const;

  QSize sizeHint() const override { return {200, 12}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void drawProgressBarBorder(QPainter& painter, const QRectF& bounds);
  void drawProgressBar(QPainter& painter, const QRectF& bounds);

 private:
  QList<QColor> gradientColor_;
  double maxValue_ = 100.0;
  double minValue_ = 0.0;
  double doubleValue_ = 0.0;
  double cornerRadius_ = 0.0;
  double progressBarInset_ = 0.0;
  QList<QColor> gradientColorProgressBarBorder_;
  QList<QColor> gradientColorProgressBarEndLine_;
  double internalDoubleValue_ = 0.0;
  QPropertyAnimation* valueAnimation_;  // a child, so tests can step it
};

}  // namespace zentrova::fwupdate::gui::qt
