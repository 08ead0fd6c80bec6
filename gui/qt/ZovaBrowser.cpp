/*
 * Parses an address strictly and hands it to the desktop only after the host and scheme checks.
 */
#include "gui/qt/ZovaBrowser.h"

#include <QDesktopServices>
#include <QUrl>

namespace zentrova::fwupdate::gui::qt {

bool OpenInDefaultBrowser(const QString& address) {
  const QUrl url(address.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return false;
  if (url.scheme() != u"https" && url.scheme() != u"http") return false;
  return QDesktopServices::openUrl(url);
}

}  // namespace zentrova::fwupdate::gui::qt
