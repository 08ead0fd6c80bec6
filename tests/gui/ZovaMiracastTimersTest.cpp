// The named timers of the window: one timer a name, a replaced one stopped; and the timers of
// the Miracast query and update loop that the driver's events start and stop.
#include <gtest/gtest.h>

#include "gui/ZovaDelegation.h"
#include "gui/ZovaTimerRegistry.h"
#include "tests/gui/GuiTestSupport.h"

namespace zentrova::fwupdate::gui::testing {
namespace {

const std::string kCamera = R"(\\?\LOC_336723968&VID_7e57&PID_0881)";

TEST(ZovaTimerRegistry, OneTimerANameAndAReplacedOneStops) {
  auto service = std::make_shared<FakeTimerService>();
  int fired = 0;
  {
    ZovaTimerRegistry registry(service);
    registry.Kill("A");  // nothing to stop
    registry.Set("A", std::chrono::milliseconds(5), false, [&] { fired += 1; });
    registry.Set("B", std::chrono::milliseconds(0), true, [&] { fired += 10; });
    ASSERT_EQ(service->timers.size(), 2u);
    EXPECT_FALSE(service->timers[0]->repeats);
    EXPECT_TRUE(service->timers[1]->repeats);
    registry.Set("A", std::chrono::milliseconds(7), false, [&] { fired += 100; });
    EXPECT_FALSE(service->timers[0]->valid);
    EXPECT_TRUE(service->timers[2]->valid);
    service->timers[2]->Fire();
    EXPECT_EQ(fired, 100);
    registry.Kill("B");
    EXPECT_FALSE(service->timers[1]->valid);
  }
  // The registry going stops what still runs.
  for (const auto& timer : service->timers) EXPECT_FALSE(timer->valid);
}

class MiracastTimers : public WindowTest {};

TEST_F(MiracastTimers, TheDriverStartsAndStopsThemAndEachFiresIntoIt) {
  CameraNeedsUpdate();
  Start();
  window->killTimer("TID_UPDATE_PROGRESS");  // never started
  window->killTimer("TID_UPDATE_PROGRESS");
  window->setTimer("TID_SOMETHING_ELSE", 5);
  EXPECT_TRUE(timers->timers.empty());

  window->zovaDelegation()->delegateOnRetryGetDeviceVersionWithTimeOutEvent();
  Pump();
  ASSERT_EQ(timers->timers.size(), 1u);
  auto stop = timers->timers[0];
  EXPECT_EQ(stop->interval, std::chrono::milliseconds(270000));
  EXPECT_FALSE(stop->repeats);
  window->setTimer("TID_GETMIRACASTVERSION", 100);
  auto get = timers->timers[1];

  // Replacing a timer stops the one it replaces.
  window->setTimer("TID_STOPMIRACASTVERSIONQUERY", 270000);
  EXPECT_FALSE(stop->valid);
  stop = timers->timers[2];

  window->onWaitDialogShouldDisplay(true);
  Pump();
  stop->Fire();
  EXPECT_FALSE(get->valid);
  Pump();  // the driver's stop block, then the wait window closes
  EXPECT_FALSE(window->isWaitWindowOpen());
  // Closed by the timer's handler and again by the driver's stop of the query.
  EXPECT_EQ(view.Count("CloseWaitWindow"), 2);

  window->setTimer("TID_GETMIRACASTVERSION", 100);
  window->zovaDelegation()->delegateOnShouldStopMiracastTimer();
  EXPECT_FALSE(timers->timers.back()->valid);

  // The two timers the window does not start itself still reach the driver.
  script->Arrive(kCamera);
  window->setTimer("TID_PROCESSDEVICECHANGEEVENTS", 1000);
  timers->timers.back()->Fire();
  EXPECT_TRUE(driver().deviceChangeEvents().empty());
  window->setTimer("TID_UPDATE_LOOP", 10);
  timers->timers.back()->Fire();
  EXPECT_EQ(script->Count("StartUpdate"), 1);
}

}  // namespace
}  // namespace zentrova::fwupdate::gui::testing
