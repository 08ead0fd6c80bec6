// The run guard's view of a pass: a window around each task's PerformUpdate, the run's start
// and end, and a stop request honoured between tasks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "controller/UpdateController.h"
#include "tests/controller/ControllerFixture.h"

namespace zentrova::fwupdate::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Writes its calls into the journal; asks for a stop when the named task's window opens.
class RecordingGuard : public IRunGuard {
 public:
  RecordingGuard(std::shared_ptr<Journal> journal, std::string stopDuring = "")
      : journal_(std::move(journal)), stopDuring_(std::move(stopDuring)) {}
  void RunStarting() override { journal_->Add("guard.RunStarting"); }
  void TaskStarting(const IUpdateTask& task) override {
    journal_->Add("guard.TaskStarting(" + task.GetId() + ")");
    // The stop is raised before the task's PerformUpdate begins, which shows whether the
    // controller still finishes a task whose window is already open. Nothing clears the flag, so a
    // guard that asked for a stop keeps asking for it.
    if (task.GetId() == stopDuring_) stop_ = true;
  }
  void TaskEnded(const IUpdateTask& task) override {
    journal_->Add("guard.TaskEnded(" + task.GetId() + ")");
  }
  void RunEnded() override { journal_->Add("guard.RunEnded"); }
  bool StopRequested() const override { return stop_; }

 private:
  std::shared_ptr<Journal> journal_;
  std::string stopDuring_;
  std::atomic<bool> stop_{false};
};

class UpdateControllerGuardTest : public ControllerFixture {
 protected:
  // Plays one pass over three succeeding tasks and returns the guard calls, PerformUpdate entries
  // and error lines in journal order; the pass's result comes back through `ok`. Call it once per
  // test, since a second call would register the same ids again and the controller refuses
  // duplicates.
  std::vector<std::string> Run(const std::string& stopDuring, bool& ok) {
    AddTask("video", "Video");
    AddTask("eeprom", "EEPROM");
    AddTask("videoble", "BLE");
    controller->SetRunGuard(std::make_shared<RecordingGuard>(journal, stopDuring));
    EXPECT_TRUE(controller->StartUpdate());
    EXPECT_TRUE(WaitForResult(ok));
    std::vector<std::string> calls;
    for (const std::string& entry : journal->Entries()) {
      // rfind with position 0 is a prefix test. The dot in ".PerformUpdate" keeps an entry such as
      // "video.CanPerformUpdate" out, while the timed start entry and the "ended" entry both pass.
      if (entry.rfind("guard.", 0) == 0 || entry.find(".PerformUpdate") != std::string::npos ||
          entry.rfind("Error: ", 0) == 0)
        calls.push_back(entry);
    }
    return calls;
  }
};

TEST_F(UpdateControllerGuardTest, EveryTaskRunsInsideItsWindow) {
  bool ok = false;
  // The controller sleeps 8 s on the manual clock before each task and the fakes add no sleep, so
  // the starts fall at 8, 16 and 24 s.
  EXPECT_THAT(
      Run("", ok),
      ElementsAre("guard.RunStarting", "guard.TaskStarting(video)", "video.PerformUpdate @8s",
                  "video.PerformUpdate ended", "guard.TaskEnded(video)",
                  "guard.TaskStarting(eeprom)", "eeprom.PerformUpdate @16s",
                  "eeprom.PerformUpdate ended", "guard.TaskEnded(eeprom)",
                  "guard.TaskStarting(videoble)", "videoble.PerformUpdate @24s",
                  "videoble.PerformUpdate ended", "guard.TaskEnded(videoble)", "guard.RunEnded"));
  EXPECT_TRUE(ok);
}

TEST_F(UpdateControllerGuardTest, AStopDuringATaskLetsItFinishAndSkipsTheRest) {
  // Starts as true so that the false checked below must have been written by the controller.
  bool ok = true;
  EXPECT_THAT(
      Run("eeprom", ok),
      ElementsAre("guard.RunStarting", "guard.TaskStarting(video)", "video.PerformUpdate @8s",
                  "video.PerformUpdate ended", "guard.TaskEnded(video)",
                  "guard.TaskStarting(eeprom)", "eeprom.PerformUpdate @16s",
                  "eeprom.PerformUpdate ended", "guard.TaskEnded(eeprom)",
                  "Error: Update stopped on request before task 'BLE': it and the tasks "
                  "after it are skipped.",
                  "guard.RunEnded"));
  EXPECT_FALSE(ok);
  // No settle wait is spent on the skipped task.
  EXPECT_EQ(clock->Slept(), std::chrono::seconds(16));
}

// The stop arrives when no task is left after the running one, so the pass still counts as a
// success and logs no error.
TEST_F(UpdateControllerGuardTest, AStopDuringTheLastTaskLeavesNothingToSkip) {
  bool ok = false;
  const std::vector<std::string> calls = Run("videoble", ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(calls.back(), "guard.RunEnded");
  for (const std::string& call : calls) EXPECT_EQ(call.rfind("Error: ", 0), std::string::npos);
}

TEST_F(UpdateControllerGuardTest, AThrowingTaskStillClosesItsWindowAndTheRun) {
  FakeTask* video = AddTask("video", "Video");
  // The fake throws before it writes its "ended" entry or sets a result, so the failed result has
  // to come from the controller. If the exception left the run without a result, WaitForResult
  // would give up after its time limit.
  video->runs = {Throws()};
  controller->SetRunGuard(std::make_shared<RecordingGuard>(journal));
  ASSERT_TRUE(controller->StartUpdate());
  bool ok = true;
  ASSERT_TRUE(WaitForResult(ok));
  EXPECT_FALSE(ok);
  std::vector<std::string> calls;
  for (const std::string& entry : journal->Entries()) {
    if (entry.rfind("guard.", 0) == 0) calls.push_back(entry);
  }
  EXPECT_THAT(calls, ElementsAreArray({"guard.RunStarting", "guard.TaskStarting(video)",
                                       "guard.TaskEnded(video)", "guard.RunEnded"}));
}

// The only task is disabled, so no pass begins and the journal can be read at once, without
// waiting for a result.
TEST_F(UpdateControllerGuardTest, ARefusedStartNeverReachesTheGuard) {
  AddTask("video", "Video", /*enabled=*/false);
  controller->SetRunGuard(std::make_shared<RecordingGuard>(journal));
  EXPECT_FALSE(controller->StartUpdate());
  for (const std::string& entry : journal->Entries()) {
    EXPECT_EQ(entry.rfind("guard.", 0), std::string::npos) << entry;
  }
}

}  // namespace
}  // namespace zentrova::fwupdate::testing
