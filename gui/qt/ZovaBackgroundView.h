#pragma once
// A plain panel filled with one colour: the window's and the alerts' backgrounds and borders.
#include <QColor>
#include <QWidget>

namespace zentrova::fwupdate::gui::qt {

class ZovaBackgroundView : public QWidget {
  Q_OBJECT

 public:
  explicit ZovaBackgroundView(QWidget* parent = nullptr);

  // Drawn over the whole area to repaint; an invalid colour draws nothing.
  QColor backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const QColor& color);
  // Kept for the views that carry one; not drawn.
  QColor borderBackgroundColor() const { return borderBackgroundColor_; }
  void setBorderBackgroundColor(const QColor& color) { borderBackgroundColor_ = color; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor backgroundColor_;
  QColor borderBackgroundColor_;
};

}  // namespace zentrova::fwupdate::gui::qt
