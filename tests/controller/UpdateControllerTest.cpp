/*
 * Drives a real controller through its public calls and checks the answers together with the exact
 * journal entries that the fake tasks and the logger leave. Tests that need a running pass hold a
 * fake task at a gate, look at the controller from the test thread, then open the gate and wait
 * for the result. The journal is usually cleared just before the calls of interest, because the
 * matchers compare its whole content. Sleeps run on the manual clock, so settle times are checked
 * without real waiting. Loops that register the same ids again need a new controller for each
 * pass.
 */
#include "controller/UpdateController.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/ErrorCode.h"
#include "tests/controller/ControllerFixture.h"

namespace zentrova::fwupdate::testing {
namespace {

namespace errorcode = util::errorcode;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using SetupTest = ControllerFixture;

TEST_F(SetupTest, CreatesLoggerAndProviderAndFactoryReturnsAController) {
  EXPECT_NE(controller->GetLogger(), nullptr);
  EXPECT_NE(controller->GetPnpProvider(), nullptr);

  std::unique_ptr<IUpdateController> made = controller::CreateUpdateController();
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made->GetLogger(), nullptr);
  // Two controllers must not share a logger, or the log lines of one would reach the providers of
  // the other.
  EXPECT_NE(made->GetLogger(), controller->GetLogger());
  EXPECT_TRUE(made->IsIdle());
  EXPECT_EQ(made->GetErrorCode(), errorcode::kNone);
}

TEST_F(SetupTest, RegistrationKeepsOrderAndRefusesAndDestroysADuplicate) {
  FakeTask* video = AddTask("video", "Video");
  FakeTask* eeprom = AddTask("eeprom", "EEPROM");

  // The id decides what a duplicate is, not the name. The refused task is already moved into the
  // call, so it is destroyed there and its destructor leaves the entry checked next, while the
  // first "video" stays registered.
  EXPECT_FALSE(
      controller->RegisterTask(std::make_unique<FakeTask>("video", "Second video", journal)));
  EXPECT_TRUE(journal->Contains("video(Second video).destroyed"));
  EXPECT_FALSE(journal->Contains("video(Video).destroyed"));
  EXPECT_FALSE(controller->RegisterTask(nullptr));

  // Comparing raw pointers proves both the registration order and that the original objects are
  // still the ones held.
  EXPECT_THAT(controller->GetTasks(), ElementsAre(video, eeprom));
  EXPECT_THAT(controller->GetMutableTasks(), ElementsAre(video, eeprom));
}

TEST_F(SetupTest, NewTasksAreEnabledAndUnknownIdsAreRefused) {
  ASSERT_TRUE(controller->RegisterTask(std::make_unique<FakeTask>("video", "Video", journal)));
  EXPECT_TRUE(controller->IsTaskEnabled("video"));
  EXPECT_TRUE(controller->SetTaskEnabled("video", false));
  EXPECT_FALSE(controller->IsTaskEnabled("video"));

  // Ids must match exactly: neither a different case ("Video") nor a prefix ("vid") finds the task
  // "video".
  EXPECT_FALSE(controller->IsTaskEnabled("Video"));
  EXPECT_FALSE(controller->SetTaskEnabled("vid", true));
  EXPECT_FALSE(controller->SetTaskProperty("eeprom", TaskPropertyId::DryRunMode, {true, ""}));
  // Ownership passes to the controller even when the id is unknown, so the refused image is
  // destroyed and not handed back.
  EXPECT_FALSE(controller->SetTaskImageProvider("eeprom", Image("EEPROM")));
  EXPECT_TRUE(journal->Contains("EEPROM.destroyed"));
}

TEST_F(SetupTest, ImageProvidersAndPropertiesReachTheirTask) {
  AddTask("video", "Video");
  AddTask("eeprom", "EEPROM");
  journal->Clear();

  EXPECT_TRUE(controller->SetTaskImageProvider("eeprom", Image("EEPROM")));
  EXPECT_TRUE(controller->SetTaskProperty("video", TaskPropertyId::BundlePath, {false, "/b"}));
  // The fake task does not keep the provider it is given, so the image goes as soon as
  // SetImageProvider has written its entry. The property appears as the number of its enum value,
  // so renumbering TaskPropertyId changes this text.
  EXPECT_THAT(journal->Entries(), ElementsAre("eeprom.SetImageProvider(EEPROM)", "EEPROM.destroyed",
                                              "video.SetProperty(4)"));
}

TEST_F(SetupTest, ResetAndRevertReachEveryTaskAndResetClearsTheOwnCode) {
  AddTask("video", "Video", false);
  AddTask("eeprom", "EEPROM", false);
  EXPECT_FALSE(controller->StartUpdate());
  // Enabling a task afterwards does not take back the code of the refused start; that needs Reset.
  // It also leaves one task enabled and one disabled, so the entries below show that both kinds
  // are reached.
  controller->SetTaskEnabled("eeprom", true);
  ASSERT_EQ(controller->GetErrorCode(), errorcode::kNoEnabledUpdates);
  journal->Clear();

  controller->Reset();
  controller->RevertToDefaultMode();
  EXPECT_EQ(controller->GetErrorCode(), errorcode::kNone);
  EXPECT_THAT(journal->Entries(),
              ElementsAre("video.Reset", "eeprom.Reset", "video.RevertToDefaultMode",
                          "eeprom.RevertToDefaultMode"));
}

TEST_F(SetupTest, WithoutAWatchableBusTheControllerHasNoProviderButWorks) {
  // A virtual bus whose scenario cannot be loaded leaves nothing to watch.
  platform::SetHost(nullptr, "cannot read /nonexistent/zova-scenario.json");
  // The controller looks for its bus while it is constructed. The host is put back right after,
  // and the provider is still null then, so a host that appears later does not give an existing
  // controller one.
  auto orphan = std::make_unique<controller::UpdateController>();
  platform::SetHost(host);

  EXPECT_EQ(orphan->GetPnpProvider(), nullptr);
  EXPECT_NE(orphan->GetLogger(), nullptr);
  EXPECT_TRUE(orphan->RegisterTask(std::make_unique<FakeTask>("video", "Video", journal)));
}

// --- CanPerformUpdate and error codes -----------------------------------------------------

using ReadinessTest = ControllerFixture;

// One set of host power sources, each with a charge level in percent and whether it is charging,
// and whether an update may start on it.
struct PowerCase {
  const char* name;
  std::vector<platform::PowerSource> sources;
  bool allowed;
};

TEST_F(ReadinessTest, HostPowerDecidesFirst) {
  // The check matters only with two or more sources, and then the first one decides: it must be
  // above 50 or be charging. So {10} alone passes, 51 passes beside a 5, and 50 without charging
  // is refused even beside a charging 100.
  const PowerCase cases[] = {
      {"no source", {}, true},
      {"single low battery", {{10, false}}, true},
      {"first source above half", {{51, false}, {5, false}}, true},
      {"first source at half, charging", {{50, true}, {5, false}}, true},
      {"first source at half", {{50, false}, {100, true}}, false},
      {"first source low", {{10, false}, {100, false}}, false},
  };
  AddTask("video", "Video");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the code that a refused case leaves behind. It also writes "video.Reset", so the
    // journal is cleared after it and not before.
    controller->Reset();
    journal->Clear();
    host->SetPowerSources(c.sources);

    EXPECT_EQ(controller->CanPerformUpdate(), c.allowed);
    EXPECT_EQ(controller->GetErrorCode(),
              c.allowed ? errorcode::kNone : errorcode::kHostBatteryLevel);
    // A refused host never gets as far as asking the tasks.
    EXPECT_EQ(journal->Contains("video.CanPerformUpdate"), c.allowed);
  }
}

TEST_F(ReadinessTest, FirstEnabledTaskThatIsNotReadyGivesItsCode) {
  AddTask("video", "Video");
  FakeTask* disabled = AddTask("tablehub", "Table hub", false);
  FakeTask* eeprom = AddTask("eeprom", "EEPROM");
  FakeTask* ble = AddTask("videoble", "BLE");
  disabled->ready = false;
  // A code that no other task uses, so it would show up if the disabled task were asked after all.
  disabled->SetErrorCode(999);
  eeprom->ready = false;
  eeprom->SetErrorCode(errorcode::kEepromNotAvailable);
  ble->ready = false;
  ble->SetErrorCode(errorcode::kBleDeviceNotAvailable);
  journal->Clear();

  EXPECT_FALSE(controller->CanPerformUpdate());
  EXPECT_EQ(controller->GetErrorCode(), errorcode::kEepromNotAvailable);
  // The exact list shows that the disabled "tablehub" is skipped and that the search ends at
  // "eeprom"; "videoble" is not ready either but is never asked.
  EXPECT_THAT(journal->Entries(), ElementsAre("video.CanPerformUpdate", "eeprom.CanPerformUpdate"));

  // The fakes keep their error codes through Reset, so the true answer below rests on the ready
  // flags and not on the codes being gone.
  eeprom->ready = true;
  ble->ready = true;
  controller->Reset();
  EXPECT_TRUE(controller->CanPerformUpdate());
}

TEST_F(ReadinessTest, ErrorCodeFallsBackToTheFirstEnabledTaskWithACode) {
  FakeTask* video = AddTask("video", "Video");
  FakeTask* eeprom = AddTask("eeprom", "EEPROM", false);
  FakeTask* ble = AddTask("videoble", "BLE");
  EXPECT_EQ(controller->GetErrorCode(), errorcode::kNone);

  eeprom->SetErrorCode(errorcode::kEepromInvalidData);
  ble->SetErrorCode(errorcode::kBleDeviceNotAvailable);
  // The disabled task's code does not count.
  EXPECT_EQ(controller->GetErrorCode(), errorcode::kBleDeviceNotAvailable);
  // "video" is registered before "videoble", so its code now hides the one reported a moment ago.
  video->SetErrorCode(errorcode::kVideoDeviceNotAvailable);
  EXPECT_EQ(controller->GetErrorCode(), errorcode::kVideoDeviceNotAvailable);

  // Two sources with the first at 5 and not charging make the controller refuse by itself, which
  // gives it a code of its own.
  host->SetPowerSources({{5, false}, {5, false}});
  EXPECT_FALSE(controller->CanPerformUpdate());
  // The controller's own code comes first.
  EXPECT_EQ(controller->GetErrorCode(), errorcode::kHostBatteryLevel);
}

// --- StartUpdate refusals -----------------------------------------------------------------

using StartTest = ControllerFixture;

TEST_F(StartTest, NothingEnabledIsRefusedWithCode100) {
  // The pass without tasks must come first, since the same controller is used for both and keeps
  // the tasks registered in the second pass.
  for (bool withTasks : {false, true}) {
    SCOPED_TRACE(withTasks ? "all disabled" : "no tasks");
    if (withTasks) {
      FakeTask* ble = AddTask("videoble", "BLE", false);
      ble->device.multipleDevices = true;  // the empty run is reported before this
      AddTask("video", "Video", false);
    }
    journal->Clear();

    EXPECT_FALSE(controller->StartUpdate());
    EXPECT_EQ(controller->GetErrorCode(), errorcode::kNoEnabledUpdates);
    EXPECT_THAT(journal->Entries(), ElementsAre("Warning: No enabled tasks. Nothing to do."));
    bool ok = false;
    // A refused start is not a failed run: there is no result to fetch, the controller stays idle
    // and the total stays unknown.
    EXPECT_FALSE(controller->GetUpdateResult(ok));
    EXPECT_TRUE(controller->IsIdle());
    EXPECT_EQ(controller->GetTotalProgress(), -1);
    controller->Reset();
  }
}

TEST_F(StartTest, SeveralDevicesOnAnyTaskAreRefusedWithCode131) {
  AddTask("video", "Video");
  FakeTask* disabled = AddTask("eeprom", "EEPROM", false);
  // Set on the disabled task on purpose: the device check covers tasks that would not take part in
  // the run.
  disabled->device.multipleDevices = true;
  journal->Clear();

  EXPECT_FALSE(controller->StartUpdate());
  EXPECT_EQ(controller->GetErrorCode(), errorcode::kMultipleDeviceFail);
  // The user is told what to do about it, in either face.
  EXPECT_THAT(journal->Entries(),
              ElementsAre("Warning: Multiple devices detected",
                          "Error: More than one camera is connected. Connect one camera at a "
                          "time and start the update again."));
  EXPECT_TRUE(controller->IsIdle());
  EXPECT_FALSE(journal->Contains("video.PerformUpdate @8s"));
}

// An image that cannot be used fails the run before its first task, whether its own task is
// enabled or not; the run is a failed one (not an empty one), with the first refusal's code.
TEST_F(StartTest, AnUnusableImageFailsTheRunBeforeAnyTask) {
  // In the second pass all three tasks are disabled, which would normally refuse the start with
  // kNoEnabledUpdates. The unusable images take precedence: StartUpdate returns true and the run
  // then ends as failed.
  for (bool bleEnabled : {true, false}) {
    SCOPED_TRACE(bleEnabled ? "its task enabled" : "its task disabled");
    FakeTask* video = AddTask("video", "Video", bleEnabled);
    FakeTask* eeprom = AddTask("eeprom", "EEPROM", false);
    FakeTask* ble = AddTask("videoble", "BLE", bleEnabled);
    eeprom->imageRefusal = errorcode::kEepromInvalidData;
    ble->imageRefusal = errorcode::kImageReadFail;
    journal->Clear();

    ASSERT_TRUE(controller->StartUpdate());
    bool ok = true;
    ASSERT_TRUE(WaitForResult(ok));
    EXPECT_FALSE(ok);
    // Both images are refused, and "eeprom" comes first in registration order, so its code is
    // reported although that task is disabled in both passes.
    EXPECT_EQ(controller->GetErrorCode(), errorcode::kEepromInvalidData);
    EXPECT_EQ(clock->Slept(), std::chrono::milliseconds(0));  // not even the first settle
    // All images are checked before the errors are logged, so one run names both bad images
    // instead of stopping at the first.
    EXPECT_THAT(
        journal->Entries(),
        ElementsAre("eeprom.CanUseImage refused", "videoble.CanUseImage refused",
                    "Error: Task 'EEPROM' failed to start.", "Error: Task 'BLE' failed to start."));
    EXPECT_EQ(video->GetUpdateProgress(), -1);  // never ran
    // The next pass registers the same ids, which this controller would refuse. The task pointers
    // above are dangling from here on.
    NewController();
  }
}

TEST_F(StartTest, ASecondStartIsRefusedDuringAndAfterARunUntilReset) {
  FakeTask* video = AddTask("video", "Video");
  auto gate = NewGate();
  // The first run stays at the gate with progress 40; the second, after Reset, plays the next
  // entry of the script.
  video->runs = {HeldAt(40, gate), Succeeds()};

  ASSERT_TRUE(controller->StartUpdate());
  // Without this wait the second start could come before the worker is inside the task, and the
  // test would not show a refusal in the middle of a run.
  ASSERT_TRUE(gate->WaitEntered());
  EXPECT_FALSE(controller->StartUpdate());
  gate->Open();
  bool ok = false;
  ASSERT_TRUE(WaitForResult(ok));
  EXPECT_TRUE(ok);
  // Asked twice to show that a refusal does not itself clear the finished state.
  EXPECT_FALSE(controller->StartUpdate());
  EXPECT_FALSE(controller->StartUpdate());

  // Reset also returns the fake task to idle. Without that its PerformUpdate would return false
  // and the second run could not succeed.
  controller->Reset();
  EXPECT_TRUE(controller->IsIdle());
  EXPECT_FALSE(controller->GetUpdateResult(ok));
  ASSERT_TRUE(controller->StartUpdate());
  ASSERT_TRUE(WaitForResult(ok));
  EXPECT_TRUE(ok);
  // One run per start; the second after the task was reset.
  auto entries = journal->Entries();
  // Counts completed runs, so the refused starts must not have caused any extra one.
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "video.PerformUpdate ended"), 2);
}

// --- Rules while the worker runs ----------------------------------------------------------

using RunningRulesTest = ControllerFixture;

TEST_F(RunningRulesTest, ChangesAreRefusedWhileRunningAndTheHostIsNotAskedAgain) {
  for (bool relaunch : {false, true}) {
    SCOPED_TRACE(relaunch ? "updater relaunch" : "plain run");
    NewController();
    // Must be set before the start. Under a relaunch the controller lets tasks be enabled or
    // disabled during the run; the other changes stay refused.
    controller->SetUpdaterRelaunch(relaunch);
    FakeTask* video = AddTask("video", "Video");
    AddTask("eeprom", "EEPROM");
    auto gate = NewGate();
    video->runs = {HeldAt(10, gate)};
    // StartUpdate does not check the power, so the run still starts. While it is running,
    // CanPerformUpdate answers true without looking at these sources.
    host->SetPowerSources({{5, false}, {5, false}});  // would be refused when asked

    ASSERT_TRUE(controller->StartUpdate());
    ASSERT_TRUE(gate->WaitEntered());
    // Cleared only once the task is held: from here until the gate opens the worker writes
    // nothing, so the entries come from the calls below.
    journal->Clear();

    EXPECT_FALSE(controller->IsIdle());
    EXPECT_TRUE(controller->CanPerformUpdate());
    EXPECT_EQ(controller->GetErrorCode(), errorcode::kNone);
    EXPECT_FALSE(controller->SetTaskProperty("eeprom", TaskPropertyId::DryRunMode, {true, ""}));
    EXPECT_FALSE(controller->RegisterTask(std::make_unique<FakeTask>("videoble", "BLE", journal)));
    EXPECT_EQ(controller->SetTaskEnabled("eeprom", false), relaunch);
    EXPECT_EQ(controller->IsTaskEnabled("eeprom"), !relaunch);
    controller->Reset();
    controller->RevertToDefaultMode();
    EXPECT_FALSE(controller->IsIdle());
    // The only trace is the refused task being destroyed. Entries from SetProperty, Reset or
    // RevertToDefaultMode would mean that a call had reached a task in the middle of the run.
    EXPECT_THAT(journal->Entries(), ElementsAre("videoble(BLE).destroyed"));
    EXPECT_EQ(controller->GetTasks().size(), 2u);

    gate->Open();
    bool ok = false;
    ASSERT_TRUE(WaitForResult(ok));
    EXPECT_TRUE(ok);
    // A task disabled under relaunch is skipped by the running pass.
    EXPECT_EQ(journal->Contains("Debug: Skipping disabled task 'EEPROM'."), relaunch);
    host->SetPowerSources({});
    journal->Clear();
  }
}

TEST_F(RunningRulesTest, ForcedStatesFollowTheSameRules) {
  AddTask("video", "Video");
  // Forces the state with no worker behind it, so the refusals below follow from the state alone.
  // Even Reset does not leave Running.
  controller->SetState(controller::ControllerState::Running);
  EXPECT_FALSE(controller->IsIdle());
  EXPECT_FALSE(controller->SetTaskEnabled("video", false));
  EXPECT_FALSE(controller->StartUpdate());
  controller->Reset();
  EXPECT_FALSE(controller->IsIdle());

  bool ok = true;
  controller->SetState(controller::ControllerState::Failed);
  EXPECT_TRUE(controller->IsIdle());
  ASSERT_TRUE(controller->GetUpdateResult(ok));
  EXPECT_FALSE(ok);
  // The task never ran and still reports -1, so the 100 comes from the controller's finished state
  // and not from an average over the tasks.
  EXPECT_EQ(controller->GetTotalProgress(), 100);
  controller->SetState(controller::ControllerState::Succeeded);
  ASSERT_TRUE(controller->GetUpdateResult(ok));
  EXPECT_TRUE(ok);
  EXPECT_FALSE(controller->StartUpdate());
}

// --- Progress -----------------------------------------------------------------------------

using ProgressTest = ControllerFixture;

TEST_F(ProgressTest, WithoutACurrentTaskProgressIsUnknown) {
  AddTask("video", "Video");
  // A marker value that shows the id is left alone when there is no current task.
  std::string taskId = "unchanged";
  EXPECT_EQ(controller->GetCurrentOperationProgress(), -1);
  EXPECT_EQ(controller->GetCurrentOperationProgress(taskId), -1);
  EXPECT_EQ(taskId, "unchanged");
  EXPECT_EQ(controller->GetTotalProgress(), -1);
}

TEST_F(ProgressTest, TotalCountsTasksThatHaveNotRunAsMinusOne) {
  FakeTask* video = AddTask("video", "Video");
  AddTask("eeprom", "EEPROM");
  AddTask("videoble", "BLE");
  auto gate = NewGate();
  video->runs = {HeldAt(40, gate)};

  ASSERT_TRUE(controller->StartUpdate());
  ASSERT_TRUE(gate->WaitEntered());
  std::string taskId;
  // 38 / 3 is 12 in integer division. The two waiting tasks each count as -1 and not as 0, which
  // would give 13.
  EXPECT_EQ(controller->GetTotalProgress(), 12);  // (40 - 1 - 1) / 3
  // The two overloads differ: without an argument the call gives the current task's own progress,
  // with an id argument it gives the average of that task's group.
  EXPECT_EQ(controller->GetCurrentOperationProgress(), 40);
  EXPECT_EQ(controller->GetCurrentOperationProgress(taskId), 12);
  EXPECT_EQ(taskId, "video");
  gate->Open();

  bool ok = false;
  ASSERT_TRUE(WaitForResult(ok));
  EXPECT_EQ(controller->GetTotalProgress(), 100);
  EXPECT_EQ(controller->GetCurrentOperationProgress(), -1);
}

// One line-up of tasks with one of them held. Tasks run in the listed order, so at the moment of
// the check those before the held one stand at 100 and those after it at -1.
struct GroupCase {
  const char* name;
  std::vector<std::pair<std::string, bool>> tasks;  // id, enabled; all succeed at once
  std::string held;                                 // the task held at heldProgress
  int heldProgress;
  int expectedGroup;
  int expectedTotal;
};

TEST_F(ProgressTest, CurrentProgressAveragesTheCurrentTasksGroup) {
  // The first case works out as follows: "tablehub" is done at 100, "video" is held at 40,
  // "eeprom" and "micpod_a" wait at -1, and the disabled "videoble" is left out. The camera group
  // is then (40 - 1) / 2 = 19 and the total (100 + 40 - 1 - 1) / 4 = 34. In the last case both
  // values are (0 - 1 - 1) / 3, which C++ truncates to 0; rounding down would give -1, the value
  // for unknown.
  const GroupCase cases[] = {
      {"camera group with a finished hub outside it",
       {{"tablehub", true},
        {"video", true},
        {"eeprom", true},
        {"videoble", false},
        {"micpod_a", true}},
       "video",
       40,
       (40 - 1) / 2,
       (100 + 40 - 1 - 1) / 4},
      {"mic pods by substring",
       {{"video", true}, {"left_micpod", true}, {"micpod_right", true}},
       "left_micpod",
       60,
       (60 - 1) / 2,
       (100 + 60 - 1) / 3},
      {"tv hubs",
       {{"tvhub", true}, {"tvhubble", true}, {"video", true}},
       "tvhubble",
       30,
       (100 + 30) / 2,
       (100 + 30 - 1) / 3},
      {"splitter alone", {{"splitter2", true}, {"tvhub", true}}, "splitter2", 50, 50, (50 - 1) / 2},
      {"an id in no group", {{"video", true}, {"other", true}}, "other", 70, -1, (100 + 70) / 2},
      {"division truncates toward zero",
       {{"eeprom", true}, {"video", true}, {"videoble", true}},
       "eeprom",
       0,
       0,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewController();
    auto gate = NewGate();
    for (const auto& [id, enabled] : c.tasks) {
      FakeTask* task = AddTask(id, id, enabled);
      // The script must be in place before StartUpdate, because the worker reads it as soon as it
      // reaches the task.
      if (id == c.held) task->runs = {HeldAt(c.heldProgress, gate)};
    }
    ASSERT_TRUE(controller->StartUpdate());
    ASSERT_TRUE(gate->WaitEntered());

    std::string taskId;
    EXPECT_EQ(controller->GetCurrentOperationProgress(taskId), c.expectedGroup);
    EXPECT_EQ(taskId, c.held);
    EXPECT_EQ(controller->GetCurrentOperationProgress(), c.heldProgress);
    EXPECT_EQ(controller->GetTotalProgress(), c.expectedTotal);
    gate->Open();
    bool ok = false;
    ASSERT_TRUE(WaitForResult(ok));
  }
}

// With its only member disabled the group has nothing to average and gives -1, and so does the
// total. The task remains the current one, so its id and its own progress of 40 are still
// reported.
TEST_F(ProgressTest, ACurrentTaskDisabledDuringARelaunchGivesNoGroupValue) {
  controller->SetUpdaterRelaunch(true);
  FakeTask* video = AddTask("video", "Video");
  auto gate = NewGate();
  video->runs = {HeldAt(40, gate)};
  ASSERT_TRUE(controller->StartUpdate());
  ASSERT_TRUE(gate->WaitEntered());

  ASSERT_TRUE(controller->SetTaskEnabled("video", false));
  std::string taskId;
  EXPECT_EQ(controller->GetCurrentOperationProgress(taskId), -1);
  EXPECT_EQ(taskId, "video");
  EXPECT_EQ(controller->GetTotalProgress(), -1);
  EXPECT_EQ(controller->GetCurrentOperationProgress(), 40);
  gate->Open();
  bool ok = false;
  ASSERT_TRUE(WaitForResult(ok));
}

// --- Device paths -------------------------------------------------------------------------

struct PathCase {
  const char* path;
  bool interesting;
  // The search ends at the first task that says yes, so the list stops there. An empty list means
  // the path was turned down before any task was asked.
  std::vector<std::string> asked;  // the tasks' answers requested, in order
};

TEST_F(ControllerFixture, DevicePathsAreReadForVendorAndProduct) {
  FakeTask* disabled = AddTask("tablehub", "Table hub", false);
  FakeTask* video = AddTask("video", "Video");
  FakeTask* eeprom = AddTask("eeprom", "EEPROM");
  // Disabled tasks are asked too, and this one is first in the order, so its entry leads each list
  // that is not empty.
  disabled->interestingIds = {{0x1234, 0x0001}};
  video->interestingIds = {{0x7e57, 0x0881}};
  eeprom->interestingIds = {{0x7e57, 0x0881}, {0xabcd, 0xef01}};
  // A path needs "VID_" with four hex digits, then "&PID_" with four more. The two keywords must
  // be upper case, while the digits may be either. A fifth digit is ignored, so 08815 reads as
  // 0881; three digits, a missing "&" or an id of 0000 rule the path out. A malformed match such
  // as "VID_zz57" does not end the search, and a valid pair later in the text is still found.
  const PathCase cases[] = {
      {R"(\\?\LOC_337641472&VID_7e57&PID_0881)",
       true,
       {"tablehub.IsDeviceInteresting(7e57,0881)", "video.IsDeviceInteresting(7e57,0881)"}},
      {"VID_ABCD&PID_EF01",
       true,
       {"tablehub.IsDeviceInteresting(abcd,ef01)", "video.IsDeviceInteresting(abcd,ef01)",
        "eeprom.IsDeviceInteresting(abcd,ef01)"}},
      {"LOC_-1&VID_1234&PID_0001", true, {"tablehub.IsDeviceInteresting(1234,0001)"}},
      {"VID_7e57&PID_0882",
       false,
       {"tablehub.IsDeviceInteresting(7e57,0882)", "video.IsDeviceInteresting(7e57,0882)",
        "eeprom.IsDeviceInteresting(7e57,0882)"}},
      {"VID_7e57&PID_08815",
       true,
       {"tablehub.IsDeviceInteresting(7e57,0881)", "video.IsDeviceInteresting(7e57,0881)"}},
      {"VID_zz57&PID_0881 then VID_7e57&PID_0881",
       true,
       {"tablehub.IsDeviceInteresting(7e57,0881)", "video.IsDeviceInteresting(7e57,0881)"}},
      {R"(\\?\LOC_1&vid_7e57&pid_0881)", false, {}},
      {"VID_7e57&pid_0881", false, {}},
      {"VID_0000&PID_0881", false, {}},
      {"VID_7e57&PID_0000", false, {}},
      {"VID_7e5&PID_0881", false, {}},
      {"VID_7e57PID_0881", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    journal->Clear();
    EXPECT_EQ(controller->IsDeviceInteresting(c.path), c.interesting);
    EXPECT_EQ(journal->Entries(), c.asked);
  }
}

// --- Target versions ----------------------------------------------------------------------

TEST_F(ControllerFixture, TargetVersionsComeFromTheSummaryText) {
  // The version is the text between the first occurrence of the key and the next ">". Looking up
  // "tvhub" in "tvhubble4.1>tvhub4.0>" therefore stops at the longer key and gives "ble4.1".
  // Without a closing ">" there is no version, as "video2.0" shows. An id that contains "micpod"
  // or "splitter" is looked up under that word, and "micpod" is tried first, so "splitter_micpod"
  // gets 7.7.
  const struct {
    const char* summary;
    const char* key;
    const char* version;
  } cases[] = {
      {"tablehub1.2.3>video2.0.15>eeprom0.3>", "video", "2.0.15"},
      {"tablehub1.2.3>video2.0.15>eeprom0.3>", "tablehub", "1.2.3"},
      {"tablehub1.2.3>video2.0.15>eeprom0.3>", "eeprom", "0.3"},
      {"tablehub1.2.3>video2.0.15>eeprom0.3>", "", "tablehub1.2.3"},
      {"tablehub1.2.3>video2.0.15>eeprom0.3>", "audio", ""},
      // The first occurrence wins, also inside a longer key.
      {"tvhubble4.1>tvhub4.0>", "tvhub", "ble4.1"},
      {"tvhubble4.1>tvhub4.0>", "tvhubble", "4.1"},
      {"tvhub4.0>tvhubble4.1>", "tvhubble", "4.1"},
      {"videoble1.1>video2.0>", "video", "ble1.1"},
      // Mic pods and splitters share one entry each.
      {"micpod7.7>splitter8.8>", "micpod_left", "7.7"},
      {"micpod7.7>splitter8.8>", "right_splitter2", "8.8"},
      {"micpod7.7>splitter8.8>", "splitter_micpod", "7.7"},
      {"video2.0", "video", ""},
      {"video>", "video", ""},
      {"a>", "abc", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.summary) + " / " + c.key);
    controller->SetTamrelTargetVersion(c.summary);
    // The summary comes back unchanged, whether or not it can be parsed.
    EXPECT_EQ(controller->GetTamrelTargetVersion(), c.summary);
    EXPECT_EQ(controller->GetTargetVersion(c.key), c.version);
  }
}

// --- Requests routed to one task ----------------------------------------------------------

using RoutingTest = ControllerFixture;

TEST_F(RoutingTest, BrandRequestsGoToTheEepromTask) {
  AddTask("video", "Video");
  // Disabled on purpose: being left out of updates does not stop a task from answering these
  // requests.
  FakeTask* eeprom = AddTask("eeprom", "EEPROM", false);
  eeprom->miravolt = true;
  journal->Clear();

  bool isMiravolt = false;
  EXPECT_TRUE(controller->IsMiravolt(isMiravolt));
  EXPECT_TRUE(isMiravolt);
  EXPECT_TRUE(controller->SetMiravoltInfo(true));
  // From here the task itself fails, and the controller passes that on. Both calls still appear in
  // the journal, so false here does not mean that the task was missing.
  eeprom->brandCallsSucceed = false;
  EXPECT_FALSE(controller->SetMiravoltInfo(false));
  EXPECT_FALSE(controller->IsMiravolt(isMiravolt));
  EXPECT_THAT(journal->Entries(),
              ElementsAre("eeprom.DetectIsMiravolt", "eeprom.SetMiravoltInfo(1)",
                          "eeprom.SetMiravoltInfo(0)", "eeprom.DetectIsMiravolt"));
}

// After the renames, detection finds the task that now calls itself "eeprom", while writing goes
// to the one registered under that id, now named "old-eeprom". The two calls therefore reach
// different tasks, and replacing one lookup with the other would change which one answers.
TEST_F(RoutingTest, BrandDetectionFollowsTheTasksOwnIdAndWritingTheRegisteredOne) {
  FakeTask* renamed = AddTask("eeprom", "EEPROM");
  FakeTask* other = AddTask("other", "Other");
  renamed->SetId("old-eeprom");
  other->SetId("eeprom");
  journal->Clear();

  bool isMiravolt = true;
  EXPECT_TRUE(controller->IsMiravolt(isMiravolt));
  EXPECT_TRUE(controller->SetMiravoltInfo(false));
  EXPECT_THAT(journal->Entries(),
              ElementsAre("eeprom.DetectIsMiravolt", "old-eeprom.SetMiravoltInfo(0)"));
}

TEST_F(RoutingTest, WithoutTheHandlingTaskRequestsAnswerFalse) {
  AddTask("video", "Video");
  // A BLE update task is present, yet the name requests below still fail, because they are routed
  // to the id "audio" and not to "videoble".
  AddTask("videoble", "BLE");
  journal->Clear();

  bool isMiravolt = true;
  std::string name = "kept";
  EXPECT_FALSE(controller->IsMiravolt(isMiravolt));
  // The caller's variables keep their values when no task handles the request, so they must not be
  // read without checking the return value.
  EXPECT_TRUE(isMiravolt);
  EXPECT_FALSE(controller->SetMiravoltInfo(true));
  EXPECT_FALSE(controller->GetBleDeviceName(name));
  EXPECT_EQ(name, "kept");
  EXPECT_EQ(controller->GetStoredBleName(), "");
  EXPECT_FALSE(controller->SetBleDeviceName("Room 4"));
  EXPECT_THAT(journal->Entries(), IsEmpty());
}

TEST_F(RoutingTest, BleNamesGoToTheAudioTaskAndOnlySuccessfulReadsAreStored) {
  AddTask("video", "Video");
  FakeTask* audio = AddTask("audio", "Audio", false);
  audio->bleName = "Room 4";
  journal->Clear();

  std::string name;
  EXPECT_TRUE(controller->GetBleDeviceName(name));
  EXPECT_EQ(name, "Room 4");
  EXPECT_EQ(controller->GetStoredBleName(), "Room 4");

  // The next read fails. The stored name must stay at the last one read successfully and not be
  // emptied.
  audio->bleName.reset();
  name = "typed";
  EXPECT_FALSE(controller->GetBleDeviceName(name));
  EXPECT_EQ(controller->GetStoredBleName(), "Room 4");

  EXPECT_TRUE(controller->SetBleDeviceName("Room 5"));
  audio->bleWriteSucceeds = false;
  EXPECT_FALSE(controller->SetBleDeviceName("Room 6"));
  // The failed write is listed as well: the name reached the task, and the false came from there.
  EXPECT_THAT(journal->Entries(),
              ElementsAre("audio.ReadBleDeviceName", "audio.ReadBleDeviceName",
                          "audio.WriteBleDeviceName(Room 5)", "audio.WriteBleDeviceName(Room 6)"));
}

}  // namespace
}  // namespace zentrova::fwupdate::testing
