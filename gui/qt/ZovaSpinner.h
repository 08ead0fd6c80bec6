#pragma once
// The wait window's indeterminate busy indicator: white spokes turning round.
#include <QColor>
#include <QTimer>
#include <QWidget>

namespace zentrova::fwupdate::gui::qt {

class ZovaSpinner : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSpokes = 12;
  static constexpr int kStepMs = 80;

  explicit ZovaSpinner(QWidget* parent = nullptr);

  void startAnimation();
  void stopAnimation();
  bool isAnimating() const { return timer_.isActive(); }
  // Whether the stopped spinner still draws its spokes (it draws nothing otherwise).
  bool isDisplayedWhenStopped() const { return displayedWhenStopped_; }
  void setDisplayedWhenStopped(bool displayed);
  // The spoke the bright head is on, 0 to kSpokes - 1.
  int step() const { return step_; }

  QSize sizeHint() const override { return {32, 32}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Advance();

  QTimer timer_;
  int step_ = 0;
  bool displayedWhenStopped_ = false;
};

}  // namespace zentrova::fwupdate::gui::qt
