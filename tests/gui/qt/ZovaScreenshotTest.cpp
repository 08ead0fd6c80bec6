// The window as a person sees it on a real X display: each of the six pages, the three alerts
// and the wait window, grabbed from the screen into <build>/screenshots/. Every image has the
// window's size and shows what that state draws (its buttons' and bars' colours, the darkened
// window under an alert). Needs Xvfb: without one the binary exits with 77 (CTest's skip).
#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "gui/ZovaWindowController.h"
#include "gui/qt/ZovaAlertWindow.h"
#include "gui/qt/ZovaMainQueue.h"
#include "gui/qt/ZovaPalette.h"
#include "gui/qt/ZovaQtTimerService.h"
#include "gui/qt/ZovaQtView.h"
#include "gui/qt/ZovaThreadPoolQueue.h"
#include "gui/qt/ZovaWaitWindow.h"
#include "gui/qt/ZovaWindow.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/qt/QtWindowHarness.h"

namespace zentrova::fwupdate::gui::qt {
namespace {

constexpr int kVideoFinalizeFailed = 127;

std::string ShotDirectory() { return ZOVA_SCREENSHOT_DIR; }

// Pixels of exactly this colour.
int CountOf(const QImage& image, const QColor& colour) {
  const QRgb wanted = colour.rgb();
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += (image.pixel(x, y) | 0xFF000000u) == wanted;
  }
  return count;
}

int DistinctColours(const QImage& image) {
  QSet<QRgb> seen;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) seen.insert(image.pixel(x, y));
  }
  return static_cast<int>(seen.size());
}

class Screenshots : public ::testing::Test, protected testing::QtWindowHarness {
 protected:
  Screenshots() {
    AddCameraNeedingUpdate();
    EXPECT_TRUE(OpenWindow(QPoint(40, 30)));
    Settle();
  }

  // Lets the delayed reveal of the button row and the X server's drawing happen, then waits
  // for every animation of the window to end, however long a loaded machine takes.
  void Settle(int milliseconds = 700) {
    QTest::qWait(milliseconds);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          for (QAbstractAnimation* animation : view_.window().findChildren<QAbstractAnimation*>()) {
            if (animation->state() == QAbstractAnimation::Running) return false;
          }
          return true;
        },
        60000));
  }

  // The screen where the main window is, with whatever lies above it (an alert, the wait window).
  QImage Shot(const std::string& name) {
    const QRect frame = view_.window().frameGeometry();
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(
        0, frame.x(), frame.y(), frame.width(), frame.height());
    std::filesystem::create_directories(ShotDirectory());
    const std::string path = ShotDirectory() + "/" + name + ".png";
    EXPECT_TRUE(shot.save(QString::fromStdString(path), "PNG")) << path;
    QImage image = shot.toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(image.size(), ZovaWindow::kDefaultWindowSize) << name;
    // Text, logo and controls: far more than the handful of colours of an empty window.
    EXPECT_GT(DistinctColours(image), 40) << name << " looks empty";
    return image;
  }

  // Runs `whileOpen` once the alert is up, inside its modal loop; `whileOpen` closes it.
  void WithAlert(const std::function<void()>& open, const std::function<void()>& whileOpen) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&view_.alertWindow()));
      Settle(300);
      ran = true;
      whileOpen();
    });
    open();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(view_.alertWindow().isVisible());
  }

  static void ExpectColour(const QImage& image, const QColor& colour, const char* what) {
    EXPECT_GT(CountOf(image, colour), 30) << what;
  }
  // No patch of it: a few pixels of anti-aliased text may match by chance.
  static void ExpectNoColour(const QImage& image, const QColor& colour, const char* what) {
    EXPECT_LE(CountOf(image, colour), 30) << what;
  }
  // The main window around an alert or the wait window lies under the darkening overlay.
  static void ExpectDarkened(const QImage& image) {
    const QColor corner = image.pixelColor(4, image.height() - 4);
    EXPECT_LT(corner.red(), kDefaultWindowColor.red() - 4);
    EXPECT_LT(corner.blue(), kDefaultWindowColor.blue() - 4);
    ExpectColour(image, kDefaultSecondButtonColor, "the border of the window on top");
  }

  void Press(int tag) {
    controller_->handleButtonActions(tag);
    Settle();
  }
  // Through the licence (grabbed on the way) to a running update.
  void StartUpdate(const std::string& licenceShot = {}) {
    WithAlert([&] { controller_->handleButtonActions(3); },
              [&] {
                if (!licenceShot.empty()) ExpectDarkened(Shot(licenceShot));
                controller_->handleButtonActions(12);
              });
    ASSERT_EQ(controller_->currentView(), kUpdateInProgressPage);
  }
  void EndUpdate(bool success) {
    EndScriptedUpdate(success);
    if (!::testing::Test::HasFatalFailure()) Settle();
  }
};

TEST_F(Screenshots, StartNeverAndLaterPages) {
  const QImage start = Shot("page1-start");
  ExpectColour(start, kDefaultFirstButtonColor, "Never");
  ExpectColour(start, kDefaultSecondButtonColor, "Update later");
  ExpectColour(start, kDefaultThirdButtonColor, "Update now");

  Press(1);
  const QImage never = Shot("page2-never-update");
  ExpectNoColour(never, kDefaultFirstButtonColor, "Never is hidden");
  ExpectColour(never, kDefaultSecondButtonColor, "Confirm");
  ExpectColour(never, kDefaultThirdButtonColor, "Cancel");

  Press(5);
  Press(2);
  const QImage later = Shot("page3-update-later");
  ExpectColour(later, kDefaultSecondButtonColor, "Confirm");
  ExpectColour(later, kDefaultThirdButtonColor, "Cancel");
  EXPECT_NE(later, never);
}

TEST_F(Screenshots, LicenceUpdateAndCompletedPages) {
  StartUpdate("alert3-licence");
  script_->current = 40;
  script_->total = 65;
  Settle();
  const QImage running = Shot("page4-update-in-progress");
  // Both bars drawn in the run's colour, no button left in the row.
  ExpectColour(running, kDefaultThirdButtonColor, "the progress bars");
  ExpectNoColour(running, kDefaultFirstButtonColor, "no Never button");

  EndUpdate(true);
  const QImage completed = Shot("page5-update-completed");
  ExpectColour(completed, kDefaultThirdButtonColor, "Close and the full bars");
  ExpectNoColour(completed, kDefaultErrorColor, "no failure colour");
}

TEST_F(Screenshots, FailedPage) {
  StartUpdate();
  script_->current = 70;
  script_->total = 30;
  Settle();
  script_->errorCode = kVideoFinalizeFailed;
  EndUpdate(false);
  const QImage failed = Shot("page6-update-failed");
  ExpectColour(failed, kDefaultErrorColor, "the bars in the failure colour");
  ExpectColour(failed, kDefaultFirstButtonColor, "Close");
  ExpectColour(failed, kDefaultThirdButtonColor, "Retry");
}

TEST_F(Screenshots, InformationAndReleaseNotesAlerts) {
  const std::pair<int, const char*> alerts[] = {{1, "alert1-version-information"},
                                                {2, "alert2-release-notes"}};
  for (const auto& [kind, name] : alerts) {
    WithAlert([&, kind = kind] { controller_->openAlertWindow(kind); },
              [&, name = name] {
                const QImage alert = Shot(name);
                ExpectDarkened(alert);
                ExpectColour(alert, kDefaultThirdButtonColor, "the Close button");
                controller_->handleButtonActions(13);
              });
  }
}

TEST_F(Screenshots, WaitWindow) {
  controller_->onWaitDialogShouldDisplay(true);
  Settle();
  ASSERT_TRUE(view_.waitWindow().isVisible());
  ExpectDarkened(Shot("wait-window"));
  controller_->onWaitDialogShouldDisplay(false);
  Settle(100);
  EXPECT_FALSE(view_.waitWindow().isVisible());
}

}  // namespace
}  // namespace zentrova::fwupdate::gui::qt
