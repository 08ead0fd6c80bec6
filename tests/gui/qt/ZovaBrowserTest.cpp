/*
 * Checks which addresses OpenInDefaultBrowser passes on to the desktop and which it refuses. Qt's
 * URL handlers for the schemes under test are pointed at a recording object, so nothing is
 * launched, and for each address the return value and the record have to agree.
 */
#include "gui/qt/ZovaBrowser.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include "tests/gui/qt/OffscreenApplication.h"

namespace zentrova::fwupdate::gui::qt {
namespace {

// Stands in for the desktop's browser: records what it was asked to open.
class FakeBrowser : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;

 public slots:
  // QDesktopServices calls this by its name through the meta-object, so it has to remain a slot or
  // otherwise invokable.
  void open(const QUrl& url) { opened << url; }
};

TEST(ZovaBrowser, OpensOnlyWebAddressesInTheDefaultBrowser) {
  FakeBrowser browser;
  // The refused schemes get a handler too; one that slipped through is then recorded instead of
  // starting a program.
  const QStringList schemes = {"http", "https", "file", "javascript", "mailto", "smb"};
  for (const QString& scheme : schemes) QDesktopServices::setUrlHandler(scheme, &browser, "open");

  const struct {
    const char* address;
    bool opened;
  } cases[] = {
      {"https://support.example.com/corso", true},
      {"  http://support.example.com/  ", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"mailto:support@example.com", false},
      {"smb://server/share", false},
      {"https://", false},
      {"", false},
      {"/usr/bin/xterm", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    browser.opened.clear();
    EXPECT_EQ(OpenInDefaultBrowser(QString::fromUtf8(c.address)), c.opened);
    EXPECT_EQ(browser.opened.size(), c.opened ? 1 : 0);
    if (c.opened) {
      EXPECT_EQ(browser.opened.front(), QUrl(QString(c.address).trimmed()));
    }
  }
  // The handlers are process-wide and point at the local `browser`, so they are removed before it
  // is destroyed.
  for (const QString& scheme : schemes) QDesktopServices::unsetUrlHandler(scheme);
}

}  // namespace
}  // namespace zentrova::fwupdate::gui::qt

#include "ZovaBrowserTest.moc"
