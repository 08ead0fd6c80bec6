// The controller between threads: the destructor waits for the worker, and the polling getters
// may be called from another thread while the worker runs (build with ZOVA_SANITIZE_THREAD to
// have ThreadSanitizer check the latter).
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "controller/UpdateController.h"
#include "tests/controller/ControllerFixture.h"

namespace zentrova::fwupdate::testing {
namespace {

using ThreadTest = ControllerFixture;

TEST_F(ThreadTest, DestroyingTheControllerWaitsForARunningWorker) {
  FakeTask* video = AddTask("video", "Video");
  auto gate = NewGate();
  video->runs = {HeldAt(50, gate)};
  ASSERT_TRUE(controller->StartUpdate());
  ASSERT_TRUE(gate->WaitEntered());

  auto destroyed = std::async(std::launch::async, [this] {
    controller.reset();
    journal->Add("controller destroyed");
  });
  // The worker is held, so the destructor must still be waiting a while later.
  EXPECT_EQ(destroyed.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  gate->Open();
  destroyed.get();

  const auto entries = journal->Entries();
  const auto at = [&](const std::string& entry) {
    return std::find(entries.begin(), entries.end(), entry);
  };
  ASSERT_NE(at("video.PerformUpdate ended"), entries.end());
  EXPECT_LT(at("video.PerformUpdate ended"), at("Info: Successfully completed task 'Video'."));
  EXPECT_LT(at("Info: Successfully completed task 'Video'."), at("video(Video).destroyed"));
  EXPECT_LT(at("video(Video).destroyed"), at("controller destroyed"));
}

TEST_F(ThreadTest, DestroyingAFinishedOrNeverStartedControllerReturns) {
  AddTask("video", "Video");
  ASSERT_TRUE(controller->StartUpdate());
  bool ok = false;
  ASSERT_TRUE(WaitForResult(ok));
  controller.reset();
  EXPECT_TRUE(journal->Contains("video(Video).destroyed"));
  controller = std::make_unique<controller::UpdateController>();
  controller.reset();
}

// A front end waiting for the result is woken by the worker's end, not by its limit: nothing
// moves the manual clock by an hour here, so a wait that needed its limit would not end.
TEST_F(ThreadTest, AWaitForTheResultEndsWithTheWorkerInEveryRun) {
  FakeTask* video = AddTask("video", "Video");
  const std::shared_ptr<Gate> gates[] = {NewGate(), NewGate()};
  video->runs = {HeldAt(50, gates[0]), HeldAt(10, gates[1])};
  for (const auto& gate : gates) {
    controller->Reset();
    ASSERT_TRUE(controller->StartUpdate());
    ASSERT_TRUE(gate->WaitEntered());
    bool ok = false;
    EXPECT_FALSE(controller->WaitForUpdateResult(std::chrono::milliseconds(0), ok));
    auto waiting = std::async(std::launch::async, [this] {
      bool result = false;
      const bool ended = controller->WaitForUpdateResult(std::chrono::hours(1), result);
      return ended && result;
    });
    gate->Open();
    // Only a guard against a hang: the wait ends as soon as the worker does.
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(waiting.get());
  }
}

TEST_F(ThreadTest, ATaskThatThrowsEndsTheRunAsFailedInsteadOfRunningForever) {
  AddTask("video", "Video")->runs = {Throws()};
  AddTask("eeprom", "EEPROM");
  ASSERT_TRUE(controller->StartUpdate());
  bool ok = true;
  ASSERT_TRUE(WaitForResult(ok));
  EXPECT_FALSE(ok);
  EXPECT_TRUE(controller->IsIdle());
  EXPECT_EQ(controller->GetCurrentOperationProgress(), -1);
  EXPECT_TRUE(journal->Contains(
      "Error: Update aborted by an unexpected error: Numerator and denominator must be positive"));
  for (const auto& entry : journal->Entries())
    EXPECT_EQ(entry.rfind("eeprom.PerformUpdate", 0), std::string::npos);
}

TEST_F(ThreadTest, GettersCanBePolledWhileTheWorkerRuns) {
  const char* ids[] = {"video", "eeprom", "videoble"};
  std::vector<std::shared_ptr<Gate>> gates;
  for (const char* id : ids) {
    gates.push_back(NewGate());
    AddTask(id, id)->runs = {HeldAt(30, gates.back())};
  }
  ASSERT_TRUE(controller->StartUpdate());

  // Each task is held until the poller has seen it running, so polls overlap every task.
  std::vector<std::string> seen;
  std::size_t next = 0;
  bool ok = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!controller->GetUpdateResult(ok)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::string taskId;
    const int group = controller->GetCurrentOperationProgress(taskId);
    const int current = controller->GetCurrentOperationProgress();
    const int total = controller->GetTotalProgress();
    const int code = controller->GetErrorCode();
    const bool idle = controller->IsIdle();
    EXPECT_GE(group, -1);
    EXPECT_LE(group, 100);
    EXPECT_GE(current, -1);
    EXPECT_LE(current, 100);
    EXPECT_GE(total, -1);
    EXPECT_LE(total, 100);
    EXPECT_EQ(code, -1);
    // The run may end between the loop's check and IsIdle, so being idle is wrong only if there is
    // still no result afterwards.
    if (!controller->GetUpdateResult(ok)) {
      EXPECT_FALSE(idle);
    }
    if (!taskId.empty() && (seen.empty() || seen.back() != taskId)) seen.push_back(taskId);
    // The worker cannot leave a task whose gate is shut, so taskId and current, though read by
    // separate calls, belong to the same task here. Checking next first keeps both lookups in
    // bounds once the last gate is open.
    if (next < gates.size() && current == 30 && taskId == ids[next]) gates[next++]->Open();
    std::this_thread::yield();
  }
  EXPECT_TRUE(ok);
  EXPECT_TRUE(controller->IsIdle());
  EXPECT_EQ(next, gates.size());
  EXPECT_EQ(seen, (std::vector<std::string>{"video", "eeprom", "videoble"}));
}

}  // namespace
}  // namespace zentrova::fwupdate::testing
