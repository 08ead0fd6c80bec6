// The progress poller on its own (reads off the GUI thread, one at a time, nothing after it
// closed), and the update run as the window drives it: the start with its brand lines, the
// progress poll, completion and failure.
#include <gtest/gtest.h>

#include "base/ErrorCode.h"
#include "gui/ZovaProgressPoller.h"
#include "tests/gui/GuiTestSupport.h"

namespace zentrova::fwupdate::gui::testing {
namespace {

using O = ZovaOutlet;
using util::LogLevel;

const char kSuccessLine[] =
    "[UpdateProgress] - Successfully completed update process. Please power cycle the device for "
    "changes to take effect. The device may report inconsistent version numbers until it is "
    "reset.";
const char kFailureLine[] =
    "[UpdateProgress] - Errors occurred during the update process. Please read the log output "
    "above and try again after resolving the errors. You may need to power cycle the device if "
    "the update fails repeatedly.";

// A poller over a scripted controller, with queues the test runs by hand.
class ProgressPoller : public ::testing::Test {
 protected:
  std::shared_ptr<ControllerScript> script = std::make_shared<ControllerScript>();
  ScriptedController controller{script};
  std::shared_ptr<platform::QueueDispatcher> mainQueue =
      std::make_shared<platform::QueueDispatcher>();
  std::shared_ptr<ManualQueue> background = std::make_shared<ManualQueue>();
  ZovaProgressPoller poller{mainQueue, background};
};

TEST_F(ProgressPoller, OneReadAtATimeDeliveredOnTheGuiThread) {
  std::vector<std::pair<int, int>> applied;
  const auto apply = [&](int current, int total) { applied.emplace_back(current, total); };

  poller.Poll(nullptr, apply);  // no controller: nothing to read
  EXPECT_TRUE(background->pending.empty());
  script->current = 40;
  script->total = 20;
  poller.Poll(&controller, apply);
  poller.Poll(&controller, apply);  // the first is still under way
  ASSERT_EQ(background->pending.size(), 1u);
  EXPECT_EQ(background->RunAll(), 1);
  EXPECT_TRUE(applied.empty());     // not before the GUI thread runs it
  poller.Poll(&controller, apply);  // delivered yet: still under way
  EXPECT_TRUE(background->pending.empty());
  mainQueue->RunPending();
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0], std::make_pair(40, 20));
  poller.Poll(&controller, apply);
  EXPECT_EQ(background->pending.size(), 1u);
}

TEST_F(ProgressPoller, AfterCloseNoReadTouchesTheControllerNorDelivers) {
  int applied = 0;
  poller.Poll(&controller, [&](int, int) { ++applied; });
  background->RunAll();                                    // read, delivery queued
  poller.Poll(&controller, [&](int, int) { ++applied; });  // refused: one under way
  poller.Close();
  mainQueue->RunPending();
  EXPECT_EQ(applied, 0);
  const int reads = script->progressReads;
  poller.Poll(&controller, [&](int, int) { ++applied; });
  background->RunAll();
  mainQueue->RunPending();
  EXPECT_EQ(script->progressReads, reads);
  EXPECT_EQ(applied, 0);
}

class UpdateRun : public WindowTest {
 protected:
  void SetUp() override {
    CameraNeedsUpdate();
    Start();
  }
  double Bar(O bar) { return at(bar).value.value_or(-1); }
};

TEST_F(UpdateRun, AgreeStartsTheRunWithTheBrandOfTheBuild) {
  StartUpdate();
  EXPECT_EQ(window->currentView(), kUpdateInProgressPage);
  EXPECT_EQ(script->brandWrites, (std::vector<bool>{false}));
  EXPECT_TRUE(script->Logged(LogLevel::Info, "Running Zentrova FwUpdate."));
  EXPECT_TRUE(script->Logged(LogLevel::Info, "Device brand before update: zentrova."));
  EXPECT_TRUE(script->Logged(LogLevel::Info, ">>Update Started."));
  EXPECT_NE(driver().updateStartTime(), 0);
  auto timer = ProgressTimer();
  ASSERT_TRUE(timer);
  EXPECT_TRUE(timer->repeats);
  EXPECT_EQ(timer->interval, std::chrono::milliseconds(0));
}

TEST_F(UpdateRun, BrandLinesBeforeTheUpdate) {
  const struct {
    const char* name;
    std::optional<std::string> brand;  // the "miravolt" value; none: no Brand.plist
    bool writes;
    bool reads;
    bool deviceMiravolt;
    std::vector<std::pair<LogLevel, std::string>> lines;
  } cases[] = {
      {"miravolt build",
       "1",
       true,
       true,
       true,
       {{LogLevel::Info, "Running Miravolt FwUpdate."},
        {LogLevel::Info, "Device brand before update: miravolt."}}},
      {"brand not written",
       "0",
       false,
       true,
       false,
       {{LogLevel::Info, "Running Zentrova FwUpdate."},
        {LogLevel::Warning, "Unable to set device brand to EEPROM."}}},
      {"brand not read",
       "0",
       true,
       false,
       false,
       {{LogLevel::Info, "Running Zentrova FwUpdate."},
        {LogLevel::Info, "Unable to detect device brand."}}},
      {"no brand setting", std::nullopt, true, true, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BundleCopy bundle;
    bundle.Remove("Brand.plist");
    if (c.brand) {
      bundle.Write("Brand.plist", BundleCopy::Plist({{"miravolt", *c.brand}}));
    }
    script->brandWriteSucceeds = c.writes;
    script->brandReadSucceeds = c.reads;
    script->deviceIsMiravolt = c.deviceMiravolt;
    script->brandWrites.clear();
    script->log.clear();
    script->idle = true;
    window->gotoView(kStartPage);
    StartUpdate();
    std::vector<std::pair<LogLevel, std::string>> brandLines;
    for (const auto& line : script->log) {
      if (line.second.find("rand") != std::string::npos ||
          line.second.find("FwUpdate.") != std::string::npos) {
        brandLines.push_back(line);
      }
    }
    EXPECT_EQ(brandLines, c.lines);
    EXPECT_EQ(script->brandWrites.size(), c.brand ? 1u : 0u);
    if (c.brand) {
      EXPECT_EQ(script->brandWrites[0], *c.brand == "1");
    }
    EXPECT_TRUE(script->Logged(LogLevel::Info, ">>Update Started."));
    window->killTimer("TID_UPDATE_PROGRESS");
  }
}

TEST_F(UpdateRun, HoweverFastTheTimerTicksOnlyOneReadIsUnderWay) {
  StartUpdate();
  auto timer = ProgressTimer();
  for (int i = 0; i < 50; ++i) timer->Fire();
  EXPECT_EQ(background->pending.size(), 1u);
  EXPECT_EQ(background->RunAll(), 1);
  for (int i = 0; i < 50; ++i) timer->Fire();  // the value is read, not yet shown
  EXPECT_TRUE(background->pending.empty());
  Pump();
  timer->Fire();
  EXPECT_EQ(background->pending.size(), 1u);
  background->RunAll();
  Pump();
  EXPECT_EQ(script->progressReads, 2);
}

TEST_F(UpdateRun, TicksShowTheProgressAndNoValueAsEmptyBars) {
  StartUpdate();
  const struct {
    int current, total;
    double currentBar, totalBar;
  } ticks[] = {{-1, -1, 0, 0}, {40, 20, 40, 20}, {-1, 99, 0, 99}, {100, 60, 100, 60}};
  for (const auto& t : ticks) {
    SCOPED_TRACE(t.total);
    script->current = t.current;
    script->total = t.total;
    Tick();
    EXPECT_EQ(Bar(O::currentOpProgressBar), t.currentBar);
    EXPECT_EQ(Bar(O::totalProgressBar), t.totalBar);
    EXPECT_EQ(window->currentView(), kUpdateInProgressPage);
  }
  EXPECT_EQ(driver().updateEndTime(), 0);
  EXPECT_EQ(script->Count("IsMiravolt"), 1);  // only the brand check before the update

  script->total = 101;
  Tick();
  EXPECT_EQ(Bar(O::totalProgressBar), 60);
  EXPECT_EQ(driver().updateEndTime(), 0);
}

TEST_F(UpdateRun, AtOneHundredWithoutAResultItKeepsPollingAndLogsTheBrandEachTime) {
  StartUpdate();
  script->current = 100;
  script->total = 100;
  for (int tick = 1; tick <= 3; ++tick) {
    Tick();
    EXPECT_EQ(script->LoggedCount("Device brand after update: zentrova"), tick);
    EXPECT_NE(driver().updateEndTime(), 0);
    EXPECT_TRUE(driver().updateFinished());
    EXPECT_TRUE(ProgressTimer());
    EXPECT_EQ(window->currentView(), kUpdateInProgressPage);
  }
  script->brandReadSucceeds = false;
  Tick();
  EXPECT_EQ(script->LoggedCount("Unable to detect device brand."), 1);
}

TEST_F(UpdateRun, SuccessFillsTheBarAndEndsOnTheCompletedPage) {
  StartUpdate();
  script->current = 40;
  script->total = 60;
  Tick();
  auto timer = ProgressTimer();
  script->total = 100;
  script->hasResult = true;
  script->success = true;
  script->idle = true;
  Tick();
  EXPECT_FALSE(timer->valid);
  EXPECT_EQ(Bar(O::currentOpProgressBar), 100);
  EXPECT_EQ(Bar(O::totalProgressBar), 100);
  EXPECT_TRUE(script->Logged(LogLevel::Info, kSuccessLine));
  EXPECT_EQ(script->LoggedCount("Device brand after update: zentrova"), 1);
  EXPECT_EQ(window->currentView(), kUpdateCompletedPage);
  EXPECT_EQ(window->exitCode(), 0);
  timer->Fire();  // stopped
  EXPECT_TRUE(background->pending.empty());
  timers->RunDelayed();
  Press(8);
  EXPECT_EQ(view.Count("TerminateApplication"), 1);
  EXPECT_EQ(window->ExitCodeText(), "%{\n  \"exitCode\" : 0\n}%");
}

TEST_F(UpdateRun, FailureEndsOnTheFailedPageAndRetryStartsAgain) {
  StartUpdate();
  auto first = ProgressTimer();
  script->total = 100;
  script->hasResult = true;
  script->success = false;
  script->errorCode = 218;
  script->idle = true;
  Tick();
  EXPECT_FALSE(first->valid);
  EXPECT_TRUE(script->Logged(LogLevel::Error, kFailureLine));
  EXPECT_EQ(window->currentView(), kUpdateFailedPage);
  EXPECT_EQ(window->exitCode(), 1);
  EXPECT_EQ(at(O::totalProgressBar).barColor, ZovaColor::kDefaultErrorColor);
  ASSERT_TRUE(at(O::updateNoteTextView).styled);
  EXPECT_EQ(at(O::updateNoteTextView).styled->text, T("IDS_UPDATE_ERROR_POWERLEVEL") + "\n");

  script->hasResult = false;
  script->total = -1;
  Press(10);
  EXPECT_EQ(window->currentView(), kUpdateInProgressPage);
  auto second = ProgressTimer();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(script->Count("StartUpdate"), 2);
  EXPECT_EQ(at(O::totalProgressBar).barColor, ZovaColor::kDefaultThirdButtonColor);
}

TEST_F(UpdateRun, ARefusedStartShowsTheReasonInsteadOfAnEndlessRun) {
  script->canPerform = false;
  script->errorCode = util::errorcode::kHostBatteryLevel;
  StartUpdate();
  EXPECT_EQ(window->currentView(), kUpdateFailedPage);
  EXPECT_EQ(window->exitCode(), 1);
  EXPECT_FALSE(ProgressTimer());
  EXPECT_EQ(driver().updateStartTime(), 0);
  EXPECT_FALSE(script->Logged(LogLevel::Info, ">>Update Started."));
  ASSERT_TRUE(at(O::updateNoteTextView).styled);
  EXPECT_EQ(at(O::updateNoteTextView).styled->text, T("IDS_HOST_BATTERY_LEVEL") + "\n");
  timers->RunDelayed();
  EXPECT_FALSE(at(O::buttonViewContainer).Hidden());
  EXPECT_TRUE(at(O::updateNowButton).Enabled());  // Retry, once on mains power
}

TEST_F(UpdateRun, AReadUnderWayWhenTheWindowGoesDeliversNothing) {
  StartUpdate();
  script->total = 50;
  ProgressTimer()->Fire();
  window.reset();
  EXPECT_EQ(background->RunAll(), 1);
  Pump();
  EXPECT_EQ(script->progressReads, 0);

  // Read but not yet applied: the apply finds no window.
  script = std::make_shared<ControllerScript>();
  CameraNeedsUpdate();
  view = RecordingView{};
  Start();
  StartUpdate();
  ProgressTimer()->Fire();
  background->RunAll();
  window.reset();
  Pump();
  EXPECT_FALSE(view[O::totalProgressBar].value);
}

}  // namespace
}  // namespace zentrova::fwupdate::gui::testing
