/*
 * Tests the main window without a controller: its opening size and colour, the darkening overlay,
 * the close handler and the shake. The overlay tests look at the content view's children, because
 * disabling the window inserts the overlay and its two edge constraints there and enabling must
 * take all three out again. Geometry, rendered pixels and real mouse clicks then confirm what
 * those objects do. Shakes are driven by advancing the animation in fixed steps, so their
 * positions do not depend on the machine's speed.
 */
#include "gui/qt/ZovaWindow.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "gui/qt/ZovaBackgroundView.h"
#include "gui/qt/ZovaEdgeConstraint.h"
#include "gui/qt/ZovaPalette.h"
#include "tests/gui/qt/OffscreenApplication.h"

namespace zentrova::fwupdate::gui::qt {
namespace {

using testing::AdvanceAnimations;
using testing::Render;

// Counts what is really attached to the content view, independently of the window's own list in
// darkenViewContraints(). Only direct children are searched, so a constraint parented elsewhere
// would not be found.
QList<ZovaEdgeConstraint*> InstalledConstraints(const ZovaWindow& window) {
  return window.contentView()->findChildren<ZovaEdgeConstraint*>(Qt::FindDirectChildrenOnly);
}

bool OverlayInstalled(const ZovaWindow& window) {
  return window.contentView()->isAncestorOf(window.darkenView());
}

TEST(ZovaWindow, OpensAt540By444InTheWindowColour) {
  ZovaWindow window;
  EXPECT_EQ(window.size(), QSize(540, 444));
  EXPECT_EQ(Render(window).pixelColor(270, 222), kDefaultWindowColor);
  EXPECT_FALSE(OverlayInstalled(window));
  EXPECT_TRUE(window.darkenViewContraints().isEmpty());
}

TEST(ZovaWindow, OverlayCoversTheContentAndFollowsItsSize) {
  ZovaWindow window;
  window.show();  // a hidden window lays out nothing
  window.disableWindowView();
  ASSERT_TRUE(OverlayInstalled(window));
  EXPECT_EQ(window.darkenView()->geometry(), window.contentView()->rect());

  QStringList formats;
  for (ZovaEdgeConstraint* constraint : InstalledConstraints(window)) {
    formats << constraint->visualFormat();
  }
  // The comparison is ordered: findChildren returns siblings in child order, so the horizontal
  // constraint has to be installed before the vertical one.
  EXPECT_EQ(formats, QStringList({"H:|[darkenView]|", "V:|[darkenView]|"}));
  EXPECT_EQ(window.darkenViewContraints().size(), 2);

  window.resize(700, 500);
  EXPECT_EQ(window.darkenView()->geometry(), QRect(0, 0, 700, 500));

  // Grey 0.1 at 0.75 over the window colour.
  const QColor shade = Render(window).pixelColor(350, 250);
  // Blending gives red 8.75 + 19.125 = 27.9 and blue 9.5 + 19.125 = 28.6; the tolerance of 1.5
  // leaves room for rounding to whole colour steps.
  EXPECT_NEAR(shade.red(), 0.25 * 35 + 0.75 * 25.5, 1.5);
  EXPECT_NEAR(shade.blue(), 0.25 * 38 + 0.75 * 25.5, 1.5);
}

TEST(ZovaWindow, EnablingAfterEachDisableLeavesNothingInstalled) {
  ZovaWindow window;
  window.show();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    window.disableWindowView();
    EXPECT_EQ(InstalledConstraints(window).size(), 2);
    window.enableWindowView();
    EXPECT_FALSE(OverlayInstalled(window));
    EXPECT_TRUE(InstalledConstraints(window).isEmpty());
    EXPECT_TRUE(window.darkenViewContraints().isEmpty());
  }
  // Disabled twice (wait window, then an alert), enabled once: nothing left either.
  window.disableWindowView();
  window.disableWindowView();
  window.enableWindowView();
  EXPECT_FALSE(OverlayInstalled(window));
  EXPECT_TRUE(InstalledConstraints(window).isEmpty());

  // A constraint still listening would resize the detached overlay.
  const QRect before = window.darkenView()->geometry();
  window.resize(600, 480);
  EXPECT_EQ(window.darkenView()->geometry(), before);
}

TEST(ZovaWindow, OverlayKeepsClicksFromTheContent) {
  ZovaWindow window;
  auto* button = new QPushButton(QStringLiteral("Update now"), window.contentView());
  // The button spans x 200 to 339 and y 380 to 409, so the clicks at (270, 395) land in its
  // middle. The second click, with the overlay gone, proves that the point was right and that the
  // overlay stopped the first one.
  button->setGeometry(200, 380, 140, 30);
  QSignalSpy clicks(button, &QPushButton::clicked);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  // Through the window system, so that Qt finds the widget under the point itself.
  window.disableWindowView();
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(270, 395));
  EXPECT_EQ(clicks.count(), 0);

  window.enableWindowView();
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(270, 395));
  EXPECT_EQ(clicks.count(), 1);
}

TEST(ZovaWindow, CloseIsRefusedWhileTheHandlerSaysNo) {
  ZovaWindow window;
  bool allow = false;
  int asked = 0;
  // The handler captures `allow` by reference, so changing the variable later changes the answer
  // without installing a new handler. Each close() asks once: one refusal and one consent make
  // two.
  window.setShouldCloseHandler([&] {
    ++asked;
    return allow;
  });
  window.show();
  EXPECT_FALSE(window.close());
  EXPECT_TRUE(window.isVisible());
  allow = true;
  EXPECT_TRUE(window.close());
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(asked, 2);
}

TEST(ZovaWindow, ShakeSwingsSidewaysAndEndsWhereItStarted) {
  ZovaWindow window;
  window.move(100, 80);
  window.show();
  const QPoint home = window.pos();
  const int reach = qRound(0.015 * window.width());  // 8 points each way

  window.shakeWindow();
  int left = home.x(), right = home.x();
  // Fifty steps of 10 ms cover 500 ms, by which time the window must be home again. The steps are
  // small so that the samples catch both extremes of the swing; the height must not change at any
  // of them.
  for (int t = 0; t < 500; t += 10) {
    AdvanceAnimations(window, 10);
    EXPECT_EQ(window.pos().y(), home.y());
    left = std::min(left, window.pos().x());
    right = std::max(right, window.pos().x());
  }
  EXPECT_EQ(left, home.x() - reach);
  EXPECT_EQ(right, home.x() + reach);
  EXPECT_EQ(window.pos(), home);

  // Refused closes in a row: each shake starts over from home, the window does not wander.
  for (int i = 0; i < 5; ++i) {
    // Each new shake begins 30 ms into the previous one. If it took the current position for home,
    // the offset of every interrupted swing would remain and add up.
    window.shakeWindow();
    AdvanceAnimations(window, 30);
  }
  AdvanceAnimations(window, 600);
  EXPECT_EQ(window.pos(), home);
}

}  // namespace
}  // namespace zentrova::fwupdate::gui::qt
