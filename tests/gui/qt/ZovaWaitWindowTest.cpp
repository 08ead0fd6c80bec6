#include "gui/qt/ZovaWaitWindow.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "gui/qt/ZovaPalette.h"
#include "gui/qt/ZovaSpinner.h"
#include "gui/qt/ZovaWindow.h"
#include "tests/gui/qt/OffscreenApplication.h"

namespace zentrova::fwupdate::gui::qt {
namespace {

using testing::Render;

bool Darkened(const ZovaWindow& window) {
  return window.contentView()->isAncestorOf(window.darkenView());
}

int WhitePixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == kSSIWhiteColor;
  }
  return count;
}

TEST(ZovaWaitWindow, FrameIsCentredFullShareWideAndHundredHigh) {
  // The width is about 0.93 of the parent's and the result is centred: 540 gives 502, so x = (540
  // - 502) / 2 = 19 and y = (444 - 100) / 2 = 172. The second case adds the parent's origin: x =
  // 100 + 35, y = 50 + 100.
  EXPECT_EQ(ZovaWaitWindow::WaitWindowFrame(QRect(0, 0, 540, 444)), QRect(19, 172, 502, 100));
  EXPECT_EQ(ZovaWaitWindow::WaitWindowFrame(QRect(100, 50, 1000, 300)), QRect(135, 150, 930, 100));
}

TEST(ZovaWaitWindow, OpensOverTheDarkenedWindowFollowsItAndClosesCleanly) {
  ZovaWindow window;
  window.move(50, 50);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ZovaWaitWindow wait(&window);
  wait.waitDeviceQueryTextField()->setText(QStringLiteral("Querying device..."));

  wait.openWaitWindow();
  wait.openWaitWindow();  // already open: nothing more is installed
  EXPECT_TRUE(wait.isVisible());
  EXPECT_TRUE(wait.queryProgressIndicator()->isAnimating());
  EXPECT_TRUE(Darkened(window));
  EXPECT_EQ(wait.geometry(), ZovaWaitWindow::WaitWindowFrame(window.geometry()));

  window.move(150, 90);
  window.resize(640, 480);
  EXPECT_EQ(wait.geometry(), ZovaWaitWindow::WaitWindowFrame(window.geometry()));

  wait.closeWaitWindow();
  EXPECT_FALSE(wait.isVisible());
  EXPECT_FALSE(wait.queryProgressIndicator()->isAnimating());
  EXPECT_FALSE(Darkened(window));
  // Closing must also end the following: the main window moves once more, and the closed wait
  // window has to stay where it was.
  const QRect closedAt = wait.geometry();
  window.move(10, 10);
  EXPECT_EQ(wait.geometry(), closedAt);
}

TEST(ZovaSpinner, DrawsWhiteSpokesThatTurnAndNothingWhenStoppedUnlessAsked) {
  ZovaSpinner spinner;
  spinner.resize(32, 32);
  EXPECT_EQ(WhitePixels(Render(spinner)), 0);

  spinner.startAnimation();
  const QImage first = Render(spinner);
  EXPECT_GT(WhitePixels(first), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return spinner.step() != 0; }, 60000));
  EXPECT_NE(Render(spinner), first);

  spinner.stopAnimation();
  EXPECT_EQ(WhitePixels(Render(spinner)), 0);
  spinner.setDisplayedWhenStopped(true);
  EXPECT_GT(WhitePixels(Render(spinner)), 0);
}

}  // namespace
}  // namespace zentrova::fwupdate::gui::qt
