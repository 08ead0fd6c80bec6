// The download channel's finalize poll as the two firmware tasks run it: the video task polls
// every 2 s and tries a failed status read twice more, the BLE task waits 1 s before the
// command and polls every second without retries. Both report progress for the polls that end
// by 13.5 s, give a camera that is done at once 8 s more, and time out after 120 s of polling.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "backend/AitDownload.h"
#include "backend/VideoBLEUpdateTask.h"
#include "backend/VideoDeviceUpdateTask.h"
#include "tests/backend/support/AitTaskTest.h"
#include "tests/backend/support/TaskImages.h"

namespace zentrova::fwupdate::backend {
namespace {

using namespace std::chrono_literals;
using namespace testing;

enum class Firmware { Video, Ble };

class FinalizationTest : public AitTaskTest {
 protected:
  std::unique_ptr<IUpdateTask> Task(Firmware firmware) {
    if (firmware == Firmware::Video) return MakeTask<VideoDeviceUpdateTask>(Image(VideoImage(70)));
    return MakeTask<VideoBLEUpdateTask>(Image(BleImage(33)));
  }
};

TEST_F(FinalizationTest, PollsUntilDoneFailedOrTimedOut) {
  struct Case {
    Firmware firmware;
    const char* name;
    json faults;
    bool ok;
    std::chrono::milliseconds slept;
    std::size_t statusReads;  // after the start command's one
    std::vector<std::string> errors;
    std::vector<int> polledProgress;  // the distinct values seen at the finalize status reads
    int finalizedAt;                  // the progress when it logs the success; -1 without one
  };
  const std::string finalizeFailed = "Unable to update video device: Finalization failed.";
  const std::string failure = "Device returned firmware update failure during finalization.";
  const std::string timeout = "Timeout waiting for device to finalize firmware update.";
  const std::string readFailed = "Unable to get XU control 'AITXU_GET_MMP_RESULT': " + kStalled;
  const auto video = [](json finalize) { return json{{"finalize", {{"video", finalize}}}}; };
  const auto ble = [](json finalize) { return json{{"finalize", {{"ble", finalize}}}}; };
  const Case cases[] = {
      // 0x00 at the first poll: 8 s more before success, shown in the progress.
      {Firmware::Video, "done at once", json::object(), true, 2s + 8s, 1, {}, {61}, 80},
      // 0x00 at a later poll: no extra wait. 0x01 is busy during finalization.
      {Firmware::Video,
       "done at the second poll",
       video({{"busyPolls", 1}, {"result", "done"}}),
       true,
       4s,
       2,
       {},
       {61, 66},
       66},
      {Firmware::Video,
       "done at the fourth poll",
       video({{"busyPolls", 3}, {"result", "done"}}),
       true,
       8s,
       4,
       {},
       {61, 66, 71, 75},
       75},
      {Firmware::Video,
       "0x82",
       video({{"busyPolls", 1}, {"result", "fail"}}),
       false,
       4s,
       2,
       {failure, finalizeFailed},
       {61, 66},
       -1},
      // The timeout after about 60 polls of 2 s.
      {Firmware::Video,
       "busy forever",
       video({{"result", "never"}}),
       false,
       122s,
       61,
       {timeout, finalizeFailed},
       {61, 66, 71, 75, 80, 85},
       -1},
      // A failed status read is retried 2 s later; at 4 s the settle still shows.
      {Firmware::Video,
       "one failed read",
       {{"statusReadFailures", 1}},
       true,
       4s + 8s,
       2,
       {},
       {61, 66},
       85},
      // Two failed status reads are retried 2 s apart; the third read counts (still the first
      // poll, but at 6 s its settle no longer shows in the progress).
      {Firmware::Video,
       "two failed reads",
       {{"statusReadFailures", 2}},
       true,
       6s + 8s,
       3,
       {},
       {61, 66, 71},
       71},
      {Firmware::Video,
       "three failed reads",
       {{"statusReadFailures", 3}},
       false,
       6s,
       3,
       {readFailed, finalizeFailed},
       {61, 66, 71},
       -1},
      // A status reply may be longer than one byte; byte 0 counts.
      {Firmware::Video,
       "long status reply",
       {{"replyLength", {{"AITXU_GET_MMP_RESULT", 4}}}},
       true,
       10s,
       1,
       {},
       {61},
       80},

      // 1 s before the command, 1 s per poll, 8 s more when the first poll says done.
      {Firmware::Ble, "done at once", json::object(), true, 1s + 1s + 8s, 1, {}, {59}, 78},
      {Firmware::Ble,
       "done at the third poll",
       ble({{"busyPolls", 2}, {"result", "done"}}),
       true,
       1s + 3s,
       3,
       {},
       {59, 61, 64},
       64},
      {Firmware::Ble,
       "0x82",
       ble({{"result", "fail"}}),
       false,
       2s,
       1,
       {failure, finalizeFailed},
       {59},
       -1},
      {Firmware::Ble,
       "busy forever",
       ble({{"result", "never"}}),
       false,
       1s + 121s,
       121,
       {timeout, finalizeFailed},
       {59, 61, 64, 66, 68, 71, 73, 75, 78, 80, 82, 85, 87},
       -1},
      // No retry of a failed status read.
      {Firmware::Ble,
       "one failed read",
       {{"statusReadFailures", 1}},
       false,
       2s,
       1,
       {readFailed, finalizeFailed},
       {59},
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.firmware == Firmware::Video ? "video: " : "videoble: ") + c.name);
    log.Clear();
    LoadCamera({{"faults", c.faults}});
    auto task = Task(c.firmware);
    SampleProgressOf(*task);
    int finalizedAt = -1;
    log.OnLine([&](const LogLine& line) {
      if (line.text == "Firmware update finalized.") finalizedAt = task->GetUpdateProgress();
    });
    const auto before = Slept();
    EXPECT_EQ(Update(*task), c.ok);
    log.OnLine(nullptr);
    EXPECT_EQ(Slept() - before, c.slept);
    const auto reads = StatusReads();
    EXPECT_EQ(reads.size(), c.statusReads + 1);
    EXPECT_EQ(DistinctSamples(reads, 1), c.polledProgress);
    EXPECT_EQ(finalizedAt, c.finalizedAt);
    EXPECT_EQ(log.At(LogLevel::Error), c.errors);
    EXPECT_EQ(task->GetErrorCode(), c.ok ? errorcode::kNone : errorcode::kVideoDeviceFinalizeFail);
    // A reboot only after success.
    EXPECT_EQ(host->Xu(uvcrequest::kSetCur, cameraid::kPeripheralControlUnit, 17).size(),
              c.ok ? 1u : 0u);
  }
}

}  // namespace
}  // namespace zentrova::fwupdate::backend
