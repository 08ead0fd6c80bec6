/*
 * Runs the logo loader and its view against two bundles: the build's own, and a temporary
 * directory holding first no logo and then an unreadable one. Success is judged by the pixmap the
 * view ends up showing, failure by a false return and a null pixmap.
 */
#include "gui/qt/ZovaLogo.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/Bundle.h"
#include "tests/gui/qt/OffscreenApplication.h"

namespace zentrova::fwupdate::gui::qt {
namespace {

TEST(ZovaLogo, TheBundleLogoIsShownScaledDownToFitInItsShape) {
  const platform::Bundle bundle(ZOVA_BUILD_BUNDLE_DIR);
  const QPixmap logo = LoadZovaLogo(bundle);
  ASSERT_FALSE(logo.isNull());

  ZovaLogoView view;
  view.show();  // a hidden view hears of its new size only when shown
  // Halving the width alone makes width the binding limit: a 200x100 logo in a 100x100 view must
  // come out 100x50. The height check allows one pixel for rounding.
  view.resize(logo.width() / 2, logo.height());
  ASSERT_TRUE(view.loadFrom(bundle));
  const QPixmap shown = view.pixmap();
  EXPECT_EQ(shown.width(), logo.width() / 2);
  EXPECT_NEAR(shown.height(), logo.height() / 2.0, 1);

  view.resize(logo.width() * 2, logo.height() * 2);  // never blown up
  EXPECT_EQ(view.pixmap().size(), logo.size());
}

TEST(ZovaLogo, AMissingOrBrokenLogoLeavesTheViewEmpty) {
  QTemporaryDir bundleDir;
  ASSERT_TRUE(bundleDir.isValid());
  const platform::Bundle bundle(bundleDir.path().toStdString());
  ZovaLogoView view;
  EXPECT_FALSE(view.loadFrom(bundle));
  EXPECT_TRUE(view.pixmap().isNull());

  QFile broken(QDir(bundleDir.path()).filePath("zovaLogo.png"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a picture");
  broken.close();
  EXPECT_FALSE(view.loadFrom(bundle));
  EXPECT_TRUE(view.pixmap().isNull());
}

}  // namespace
}  // namespace zentrova::fwupdate::gui::qt
