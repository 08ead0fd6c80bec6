/*
 * Covers the alert's placement over the main window, its modal run and the look of its text and
 * buttons. The frame is a pure calculation and needs no window, while the other tests use a
 * fixture with a main window already on screen. During the modal run a queued callback inspects
 * the alert from inside its event loop and then clicks the button that ends it.
 */
#include "gui/qt/ZovaAlertWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include "gui/qt/ZovaBackgroundView.h"
#include "gui/qt/ZovaButton.h"
#include "gui/qt/ZovaWindow.h"
#include "tests/gui/qt/OffscreenApplication.h"

namespace zentrova::fwupdate::gui::qt {
namespace {

// The shares are 0.93 of the width and 0.59 of the height, and half of what remains goes on each
// side. For 1000 x 600 at (-300, 20) that gives 930 x 354, offset by 35 and 123, hence (-265,
// 143). Fractions are rounded after the main window's origin is added: 100 + 18.9 becomes 119.
TEST(ZovaAlertWindow, FrameIsCentredAtShareOfTheMainWindow) {
  struct Case {
    QRect main, alert;
  };
  const Case cases[] = {
      {{0, 0, 540, 444}, {19, 91, 502, 262}},  // 502.2 x 261.96 at 18.9, 91.02
      {{100, 50, 540, 444}, {119, 141, 502, 262}},
      {{-300, 20, 1000, 600}, {-265, 143, 930, 354}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZovaAlertWindow::AlertFrame(c.main), c.alert);
  }
}

class ZovaAlertOverWindow : public ::testing::Test {
 protected:
  // The window is moved away from the origin so that an alert frame that ignored the window's
  // position would show.
  ZovaAlertOverWindow() {
    window_.move(60, 40);
    window_.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }
  ZovaWindow window_;
};

TEST_F(ZovaAlertOverWindow, AlertRunsModallyOverTheDarkenedWindowUntilAButtonStopsIt) {
  ZovaAlertWindow alert(&window_);
  alert.alertOkButton()->setText(QStringLiteral("Agree"));
  alert.alertOkButton()->setTag(12);
  int stoppedWithTag = 0;
  // The code handed to stopModal() is what runModal() returns further down.
  QObject::connect(alert.alertOkButton(), &QPushButton::clicked, &alert, [&] {
    stoppedWithTag = alert.alertOkButton()->tag();
    alert.stopModal(1);
  });

  bool checked = false;
  // runModal() blocks, so the checks are queued beforehand and run inside its loop. `checked`
  // proves that they ran at all.
  QTimer::singleShot(0, &alert, [&] {
    checked = true;
    EXPECT_TRUE(alert.isRunningModal());
    EXPECT_EQ(QApplication::activeModalWidget(), &alert);
    EXPECT_EQ(alert.geometry(), ZovaAlertWindow::AlertFrame(window_.geometry()));
    EXPECT_TRUE(window_.contentView()->isAncestorOf(window_.darkenView()));
    // Escape does not end it: only the buttons do, so the controller always hears of it.
    QTest::keyClick(&alert, Qt::Key_Escape);
    EXPECT_TRUE(alert.isVisible());
    QTest::mouseClick(alert.alertOkButton(), Qt::LeftButton);
  });
  EXPECT_EQ(alert.runModal(), 1);
  EXPECT_TRUE(checked);
  EXPECT_EQ(stoppedWithTag, 12);
  EXPECT_FALSE(alert.isVisible());
  EXPECT_FALSE(alert.isRunningModal());
  EXPECT_FALSE(window_.contentView()->isAncestorOf(window_.darkenView()));
}

TEST_F(ZovaAlertOverWindow, AlertTextIsReadOnlyWhiteLightTextWithoutFollowingLinks) {
  ZovaAlertWindow alert(&window_);
  // With openLinks off QTextBrowser still emits anchorClicked but does not navigate by itself.
  QTextBrowser& text = *alert.alertTextView();
  EXPECT_TRUE(text.isReadOnly());
  EXPECT_FALSE(text.openLinks());
  EXPECT_EQ(text.palette().color(QPalette::Text), QColor(Qt::white));
  EXPECT_EQ(text.font().pixelSize(), 12);
  EXPECT_EQ(text.font().weight(), QFont::Light);
  EXPECT_EQ(alert.alertCancelButton()->zovaButtonStyle(), 1);
  EXPECT_EQ(alert.alertOkButton()->zovaButtonStyle(), 3);
}

}  // namespace
}  // namespace zentrova::fwupdate::gui::qt
