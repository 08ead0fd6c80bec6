#pragma once
// How a ZovaButton draws: a flat panel in the colour of the button's state under its title.
#include <QColor>
#include <QRect>
#include <QString>

class QPainter;

namespace zentrova::fwupdate::gui::qt {

class ZovaButton;

class ZovaButtonCell {
 public:
  ZovaButtonCell() = default;
  virtual ~ZovaButtonCell() = default;
  ZovaButtonCell(const ZovaButtonCell&) = delete;
  ZovaButtonCell& operator=(const ZovaButtonCell&) = delete;

  // An invalid colour is "not set": the platform's colour for that part is used.
  QColor enabledBackgroundColor() const { return enabledBackgroundColor_; }
  QColor enabledTextColor() const { return enabledTextColor_; }
  QColor disabledTextColor() const { return disabledTextColor_; }
  QColor disabledBackgroundColor() const { return disabledBackgroundColor_; }
  void setEnabledBackgroundColor(const QColor& color) { enabledBackgroundColor_ = color; }
  void setEnabledTextColor(const QColor& color) { enabledTextColor_ = color; }
  void setDisabledTextColor(const QColor& color) { disabledTextColor_ = color; }
  void setDisabledBackgroundColor(const QColor& color) { disabledBackgroundColor_ = color; }

  // Fills the frame with the background of the button's state, then draws its title.
  virtual void drawWithFrame(QPainter& painter, const QRect& frame, const ZovaButton& view) const;
  // Draws the title (the alternate title when disabled and it has one) in the state's colour.
  virtual void drawTitle(QPainter& painter, const QString& title, const QRect& frame,
                         const ZovaButton& view) const;

 private:
  QColor enabledBackgroundColor_;
  QColor enabledTextColor_;
  QColor disabledTextColor_;
  QColor disabledBackgroundColor_;
};

}  // namespace zentrova::fwupdate::gui::qt
