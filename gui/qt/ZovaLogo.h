#pragma once
// The logo view at the window's top: the bundle's logo image, scaled down to fit, kept in shape.
#include <QLabel>
#include <QPixmap>

namespace zentrova::platform {
class Bundle;
}

namespace zentrova::fwupdate::gui::qt {

// The bundle's resource "zovaLogo" of type "png"; a null pixmap when it is missing or unreadable.
QPixmap LoadZovaLogo(const platform::Bundle& bundle);

class ZovaLogoView : public QLabel {
  Q_OBJECT

 public:
  explicit ZovaLogoView(QWidget* parent = nullptr);

  // Shows the bundle's logo; false, and the view stays empty, without one.
  bool loadFrom(const platform::Bundle& bundle);
  void setLogo(const QPixmap& logo);
  const QPixmap& logo() const { return logo_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Fit();

  QPixmap logo_;
};

}  // namespace zentrova::fwupdate::gui::qt
