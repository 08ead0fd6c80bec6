#pragma once
// The Qt view with the window controller over a scripted camera on the Qt services, with a state
// directory of its own: what the tests of the whole Qt window drive.
#include <gtest/gtest.h>

#include <QPoint>
#include <QTest>
#include <memory>
#include <optional>

#include "gui/ZovaWindowController.h"
#include "gui/qt/ZovaMainQueue.h"
#include "gui/qt/ZovaQtTimerService.h"
#include "gui/qt/ZovaQtView.h"
#include "gui/qt/ZovaThreadPoolQueue.h"
#include "gui/qt/ZovaWindow.h"
#include "tests/gui/GuiTestSupport.h"

namespace zentrova::fwupdate::gui::qt::testing {

class QtWindowHarness {
 protected:
  QtWindowHarness() : xdg_("XDG_STATE_HOME", state_.path()) {}
  ~QtWindowHarness() {
    view_.setController(nullptr);
    controller_.reset();
  }
  QtWindowHarness(const QtWindowHarness&) = delete;
  QtWindowHarness& operator=(const QtWindowHarness&) = delete;

  // A camera with older firmware than each of the three images.
  void AddCameraNeedingUpdate() {
    using gui::testing::Found;
    using gui::testing::Image;
    script_->Add("eeprom", Found("Zentrova Corso", "1.4"), Image("EEPROM", "1.5"));
    script_->Add("video", Found("Zentrova Corso", "2.2.100"), Image("VIDEO", "2.3.159"));
    script_->Add("videoble", Found("Zentrova Corso", "3.7"), Image("VIDEOBLE", "3.8"));
  }

  // Starts a controller over `script_` (filled in by then) on the view and shows the window, at
  // `at` when given; whether the window got exposed.
  [[nodiscard]] bool OpenWindow(std::optional<QPoint> at = std::nullopt) {
    controller_ = std::make_unique<ZovaWindowController>(
        view_, ZovaWindowServices{mainQueue_, timers_, background_},
        gui::testing::FactoryOf(script_));
    view_.setController(controller_.get());
    controller_->Start();
    if (at) view_.window().move(*at);
    view_.window().show();
    return QTest::qWaitForWindowExposed(&view_.window());
  }

  // Lets the scripted update end with `success` and waits until the window leaves the running
  // update (the deadline only ends a test that would hang): for the completed or the failed page.
  void EndScriptedUpdate(bool success) {
    script_->hasResult = true;
    script_->success = success;
    script_->total = 100;
    script_->idle = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller_->currentView() != kUpdateInProgressPage; },
                                60000));
    ASSERT_EQ(controller_->currentView(), success ? kUpdateCompletedPage : kUpdateFailedPage);
  }

  gui::testing::TempDir state_;
  gui::testing::ScopedEnv xdg_;
  std::shared_ptr<gui::testing::ControllerScript> script_ =
      std::make_shared<gui::testing::ControllerScript>();
  std::shared_ptr<ZovaMainQueue> mainQueue_ = std::make_shared<ZovaMainQueue>();
  std::shared_ptr<ZovaQtTimerService> timers_ = std::make_shared<ZovaQtTimerService>();
  std::shared_ptr<ZovaThreadPoolQueue> background_ = std::make_shared<ZovaThreadPoolQueue>();
  ZovaQtView view_;
  std::unique_ptr<ZovaWindowController> controller_;
};

}  // namespace zentrova::fwupdate::gui::qt::testing
