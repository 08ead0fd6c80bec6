/*
 * Loads a logo image from the bundle and shows it in a label, refitting it whenever the logo or
 * the view's size changes.
 */
#include "gui/qt/ZovaLogo.h"

#include "platform/Bundle.h"

namespace zentrova::fwupdate::gui::qt {

QPixmap LoadZovaLogo(const platform::Bundle& bundle) {
  const std::optional<std::string> path = bundle.PathForResource("zovaLogo", "png");
  if (!path) return {};
  QPixmap logo;
  if (!logo.load(QString::fromStdString(*path), "PNG")) return {};
  return logo;
}

ZovaLogoView::ZovaLogoView(QWidget* parent) : QLabel(parent) {
  setObjectName(QStringLiteral("zovaLogoImageView"));
  setAccessibleName(tr("Zentrova logo"));
  setAlignment(Qt::AlignCenter);
  // Without an explicit minimum, the label's size hint would follow its pixmap and keep a layout
  // from shrinking it.
  setMinimumSize(1, 1);
}

bool ZovaLogoView::loadFrom(const platform::Bundle& bundle) {
  setLogo(LoadZovaLogo(bundle));
  return !logo_.isNull();
}

void ZovaLogoView::setLogo(const QPixmap& logo) {
  logo_ = logo;
  Fit();
}

void ZovaLogoView::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Fit();
}

void ZovaLogoView::Fit() {
  if (logo_.isNull()) {
    clear();
    return;
  }
  const QSize room = contentsRect().size();
  const bool fits = logo_.width() <= room.width() && logo_.height() <= room.height();
  // Scaling starts from logo_, so repeated resizes lose no detail. A 400 x 100 logo in 200 x 80
  // becomes 200 x 50; a smaller one is never enlarged.
  setPixmap(fits ? logo_ : logo_.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace zentrova::fwupdate::gui::qt
