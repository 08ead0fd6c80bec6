/*
 * Checks the main video firmware task, from reading the version out of an image to the reboot that
 * ends an update. A run sends a start command and reads its status, writes the image in 32-byte
 * pieces, sends the finalize command, polls for the outcome and reboots the camera; the failure
 * tests break this chain at different points and check that the steps after the break are not
 * reached. PerformUpdate returns only when the run is over, so results can be read right after it,
 * and the last test needs a second thread to watch a run in progress. Tests that touch a device
 * load a bus first, which replaces the process's USB host and starts an empty request record.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "backend/VideoDeviceUpdateTask.h"
#include "base/ErrorCode.h"
#include "tests/backend/support/AitTaskTest.h"
#include "tests/backend/support/TaskImages.h"

namespace zentrova::fwupdate::backend {
namespace {

using namespace std::chrono_literals;
using namespace testing;

class VideoTaskTest : public AitTaskTest {
 protected:
  // 70 bytes is not a multiple of 32, so the default image covers both full pieces and a padded
  // one: 32 + 32 + 6.
  std::unique_ptr<VideoDeviceUpdateTask> Task(std::vector<unsigned char> image = VideoImage(70)) {
    return MakeTask<VideoDeviceUpdateTask>(Image(std::move(image)));
  }
};

TEST_F(VideoTaskTest, ImageVersion) {
  struct Case {
    const char* name;
    std::string image;
    std::string version;
    std::vector<LogLine> lines;  // beyond the verification line
  };
  const std::string v32(32, '7');
  const LogLine noVersion{LogLevel::Warning, "Unable to read version information from image."};
  // The version is the text between the marker and the closing bracket, or the end of the image if
  // there is no bracket. The limit is 32 characters: the 33-character case gives no version at
  // all, not a shortened one. A marker with nothing behind it gives an empty version without any
  // complaint in the log.
  const Case cases[] = {
      {"plain", "AIT842 VERSIONMAGIC<2.3.159> rest", "2.3.159", {}},
      {"32 characters", "AIT842VERSIONMAGIC<" + v32 + ">", v32, {}},
      {"33 characters",
       "AIT842VERSIONMAGIC<" + v32 + "7>",
       "",
       {{LogLevel::Error, "Invalid version information format in firmware image data."},
        noVersion}},
      {"no marker",
       "AIT842 and nothing else",
       "",
       {{LogLevel::Error, "Unable to find version information in firmware image data."},
        noVersion}},
      {"marker at the very end", "AIT842VERSIONMAGIC<", "", {}},
      {"no closing bracket", "AIT842VERSIONMAGIC<4.5", "4.5", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    auto task = MakeTask<VideoDeviceUpdateTask>(std::make_unique<MemoryImageProvider>(c.image));
    const ImageInfo info = task->GetImageInfo();
    // A missing or malformed version does not make the image invalid; it costs only the version
    // text and adds log lines.
    EXPECT_TRUE(info.valid);
    EXPECT_EQ(info.version, c.version);
    EXPECT_EQ(info.name, "MEMORY");  // the base fills in the provider's name
    std::vector<LogLine> expected{{LogLevel::Debug, "Video device image verification succeeded."}};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    // The whole log is compared, so the order counts too: the verification line comes before
    // anything about the version.
    EXPECT_EQ(log.Lines(), expected);
  }
}

TEST_F(VideoTaskTest, DeviceInfoOfTheCamera) {
  LoadCamera();
  auto task = Task();
  const DeviceInfo info = task->GetDeviceInfo(false);
  EXPECT_TRUE(info.valid);
  EXPECT_EQ(info.name, "Corso Camera");
  EXPECT_EQ(info.version, "2.2.100");
  // Comparing the full log also proves that reading the device information adds no warning or
  // error.
  EXPECT_EQ(log.Lines(),
            (std::vector<LogLine>{{LogLevel::Info, "Successfully opened video device."}}));
}

TEST_F(VideoTaskTest, CameraBelowAnExcludedHubIsNotOpened) {
  struct Case {
    const char* hub;
    bool opened;
  };
  // The camera is on the bus in all four cases; only the product id of the hub above it decides
  // whether it may be opened.
  for (const Case& c : {Case{"0x088B", false}, Case{"0x088D", false}, Case{"0x088C", false},
                        Case{"0x0999", true}}) {
    SCOPED_TRACE(c.hub);
    log.Clear();
    LoadBus(json::array({{{"id", "hub"}, {"kind", "hub"}, {"productId", c.hub}},
                         CameraEntry({{"parent", "hub"}})}));
    auto task = Task();
    EXPECT_EQ(task->GetDeviceInfo(false).valid, c.opened);
    EXPECT_EQ(log.Has(LogLevel::Warning, "Unable to open video device."), !c.opened);
  }
}

TEST_F(VideoTaskTest, SeventyByteImageGoesInThreePaddedPieces) {
  LoadCamera();
  const std::vector<unsigned char> image = VideoImage(70);
  auto task = Task(image);
  SampleProgressOf(*task);
  ASSERT_TRUE(Update(*task));

  const auto writes = FirmwareWrites();
  ASSERT_EQ(writes.size(), 3u);
  for (std::size_t i = 0; i < 2; ++i) {
    // Unlike the MCU2 image, this one is sent from its first byte, with no header skipped.
    EXPECT_EQ(writes[i].data,
              std::vector<std::uint8_t>(image.begin() + 32 * i, image.begin() + 32 * (i + 1)));
  }
  std::vector<std::uint8_t> last(image.begin() + 64, image.end());
  last.resize(32, 0);  // 6 image bytes, 26 zero bytes
  EXPECT_EQ(writes[2].data, last);

  const auto commands = Commands();
  ASSERT_EQ(commands.size(), 2u);
  // Start and finalize share selector 4 and differ in their bytes: the second byte is 0 here and 1
  // for the finalize, where the MCU2 task sends 2 and 3.
  EXPECT_EQ(commands[0].data, (std::vector<std::uint8_t>{1, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(commands[1].data, (std::vector<std::uint8_t>{1, 1, 0, 0, 0, 0, 0, 0}));
  const auto reboots = host->Xu(uvcrequest::kSetCur, cameraid::kPeripheralControlUnit, 17);
  ASSERT_EQ(reboots.size(), 1u);
  EXPECT_EQ(reboots[0].data, (std::vector<std::uint8_t>{1, 0, 0, 0}));

  // The camera came back with the image's firmware.
  const auto state = bus->Camera("cam")->State();
  EXPECT_EQ(state.video, (platform::virtualbus::VideoVersion{2, 3, 159}));
  ASSERT_TRUE(state.lastDownload.has_value());
  // Three whole pieces of 32 bytes, so the 26 padding bytes count as downloaded.
  EXPECT_EQ(state.lastDownload->bytes, 96u);

  EXPECT_EQ(task->GetErrorCode(), errorcode::kNone);
  EXPECT_EQ(log.At(LogLevel::Info),
            (std::vector<std::string>{
                "Successfully opened video device.", "Sending firmware image data ...",
                "Done sending firmware image data.", "Finalizing firmware update ...",
                "Firmware update finalized."}));
  EXPECT_TRUE(log.Has(LogLevel::Debug, "Video device firmware image is 70 bytes."));
  EXPECT_TRUE(log.At(LogLevel::Error).empty());
}

TEST_F(VideoTaskTest, ProgressMilestones) {
  LoadCamera();
  auto task = Task(VideoImage(70));
  SampleProgressOf(*task);
  ASSERT_TRUE(Update(*task));
  // Progress as each extension-unit request of the update went out: start command and its
  // status (1), the three pieces (2, then 2 + 55 * 45 %, 2 + 55 * 91 %), the finalize command
  // (57), the first poll (57 + 35 * 13 %) and the reboot (92).
  std::vector<int> samples;
  for (const ControlRecord& record : host->Requests()) {
    // Keeps the class requests that set or get a current value. The GET_LEN that opens every
    // status read is left out, or each read would give two samples, and so are the requests to the
    // device information unit, which are not steps of the download.
    if ((record.setup.bmRequestType & 0x60) == 0x20 &&
        (record.setup.bRequest == uvcrequest::kSetCur ||
         record.setup.bRequest == uvcrequest::kGetCur) &&
        (record.setup.wIndex >> 8) != cameraid::kDeviceInfoUnit) {
      samples.push_back(record.sample);
    }
  }
  // Fractions are dropped at each step: after 32 of 70 bytes the share is 45, 55 * 45 / 100 is 24,
  // and 2 + 24 = 26; after 64 bytes it is 91, which gives 2 + 50 = 52. The first poll is 57 + 4 =
  // 61.
  EXPECT_EQ(samples, (std::vector<int>{1, 1, 2, 26, 52, 57, 61, 92}));
}

TEST_F(VideoTaskTest, RejectedStartSendsNothing) {
  LoadCamera({{"faults", {{"rejectStart", {"video"}}}}});
  auto task = Task();
  EXPECT_FALSE(Update(*task));
  EXPECT_EQ(log.At(LogLevel::Error),
            (std::vector<std::string>{"Device rejected firmware update initialization.",
                                      "Unable to update video device: Initiation failed."}));
  EXPECT_EQ(task->GetErrorCode(), errorcode::kVideoDeviceInitFail);
  EXPECT_TRUE(FirmwareWrites().empty());
  // The one command is the start itself; after the rejection no finalize follows.
  EXPECT_EQ(Commands().size(), 1u);
  // The rejection is known from the status read right after the start, so the run ends without
  // having waited at all.
  EXPECT_EQ(Slept(), 0ms);
}

TEST_F(VideoTaskTest, FailedCommandsAndStatusReads) {
  struct Case {
    const char* name;
    std::function<bool(const platform::ControlSetup&)> fail;  // one request that fails
    std::vector<std::string> errors;
    int code;
  };
  const std::string initiation = "Unable to update video device: Initiation failed.";
  // These matchers keep no count, so they can be used in several cases; each Nth below wraps a
  // copy and has a counter of its own.
  const auto command = SetCurOf(cameraid::kAitCustomUnit, 4);
  const auto status = GetCurOf(cameraid::kAitCustomUnit, 5);
  const Case cases[] = {
      {"start command",
       Nth(command, 1),
       {"Unable to set XU control 'AITXU_SET_MMP': " + kStalled, initiation},
       errorcode::kVideoDeviceInitFail},
      {"status after the start",
       Nth(status, 1),
       {"Unable to get XU control 'AITXU_GET_MMP_RESULT': " + kStalled, initiation},
       errorcode::kVideoDeviceInitFail},
      {"finalize command",
       Nth(command, 2),
       {"Unable to set XU control 'AITXU_SET_MMP': " + kStalled,
        "Unable to update video device: Finalization failed."},
       errorcode::kVideoDeviceFinalizeFail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    LoadCamera();
    // The failure is armed in the host that LoadCamera has just created, so setting it any earlier
    // would be lost. It has to be in place before the run, because Nth counts only the requests it
    // is shown.
    host->FailNext(c.fail, 1);
    auto task = Task();
    EXPECT_FALSE(Update(*task));
    EXPECT_EQ(log.At(LogLevel::Error), c.errors);
    EXPECT_EQ(task->GetErrorCode(), c.code);
  }
}

TEST_F(VideoTaskTest, EmptyStatusReplyIsAFailedRead) {
  LoadCamera({{"faults", {{"replyLength", {{"AITXU_GET_MMP_RESULT", 0}}}}}});
  auto task = Task();
  EXPECT_FALSE(Update(*task));
  const auto errors = log.At(LogLevel::Error);
  ASSERT_EQ(errors.size(), 2u);
  // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
  // test. The digits of the code are left open.
  EXPECT_EQ(errors[0].rfind("Unable to get XU control 'AITXU_GET_MMP_RESULT':  (Error: 0x", 0), 0u)
      << errors[0];
  EXPECT_EQ(errors[1], "Unable to update video device: Initiation failed.");
  EXPECT_TRUE(FirmwareWrites().empty());
}

TEST_F(VideoTaskTest, UnplugMidSend) {
  LoadCamera({{"faults", {{"unplugAfterChunks", 2}}}});
  // 200 bytes make seven pieces, so the camera disappears with most of the image still to be sent.
  auto task = Task(VideoImage(200));
  SampleProgressOf(*task);
  EXPECT_FALSE(Update(*task));
  EXPECT_EQ(log.At(LogLevel::Error),
            (std::vector<std::string>{
                "Unable to set XU control 'AITXU_SET_FW_DATA':  (Error: 0xE00002C0)",
                "Unable to update video device: Failed to send image data."}));
  EXPECT_EQ(task->GetErrorCode(), errorcode::kVideoDeviceSendDataFail);
  // The observing host records a request even when it fails, which is why the third write is
  // counted.
  EXPECT_EQ(FirmwareWrites().size(), 3u);  // two taken, the third meets an absent camera
  EXPECT_EQ(Commands().size(), 1u);        // no finalize
  EXPECT_FALSE(log.Has(LogLevel::Info, "Done sending firmware image data."));
}

TEST_F(VideoTaskTest, DownloadUnitMissing) {
  LoadCamera({{"faults", {{"missingUnits", {"AIT_CUSTOM"}}}}});
  auto task = Task();
  EXPECT_FALSE(Update(*task));
  // The code is 0x0 here, which tells a missing unit from a request that stalled.
  EXPECT_EQ(log.At(LogLevel::Error),
            (std::vector<std::string>{"Unable to set XU control 'AITXU_SET_MMP':  (Error: 0x0)",
                                      "Unable to update video device: Initiation failed."}));
  EXPECT_EQ(task->GetErrorCode(), errorcode::kVideoDeviceInitFail);
}

// The new firmware runs only once the camera restarts: a reboot that fails, or a camera without
// the reboot unit, fails the update as a finalization that did not finish.
TEST_F(VideoTaskTest, FailedOrMissingRebootFailsTheUpdate) {
  const std::pair<json, std::string> cases[] = {
      {{{"rebootFails", true}}, kStalled},
      {{{"missingUnits", {"PERIPHERAL_CONTROL"}}}, " (Error: 0x0)"},
  };
  for (const auto& [faults, code] : cases) {
    SCOPED_TRACE(faults.dump());
    log.Clear();
    LoadCamera({{"faults", faults}});
    auto task = Task();
    EXPECT_FALSE(Update(*task));
    // The reboot error is the first one logged, so everything up to and including the finalize
    // went through before it.
    EXPECT_EQ(log.At(LogLevel::Error),
              (std::vector<std::string>{"Unable to reboot device: " + code,
                                        "Unable to update video device: Reboot failed."}));
    EXPECT_EQ(task->GetErrorCode(), errorcode::kVideoDeviceFinalizeFail);
    // 100 is the last part of the entry's 2.2.100; a restart into the new image would show 159.
    EXPECT_EQ(bus->Camera("cam")->State().video.build, 100) << "the old firmware still runs";
  }
}

TEST_F(VideoTaskTest, MissingCameraOrImage) {
  struct Case {
    const char* name;
    bool camera;
    // A unique_ptr cannot be moved out of a const table, so each case holds a function that makes
    // its provider. A lambda converts to this pointer type only if it returns exactly this
    // unique_ptr, hence the explicit conversion in the second case.
    std::unique_ptr<IImageProvider> (*image)();
    bool starts;
    std::vector<std::string> errors;
    int code;
  };
  // An image that cannot be copied or fails its check no longer reaches the task's update: the
  // task base checks the image before any device work and refuses to start (123).
  const Case cases[] = {
      {"no camera",
       false,
       [] { return Image(VideoImage(70)); },
       true,
       {"Unable to update video device: Device is unavailable."},
       errorcode::kVideoDeviceNotAvailable},
      {"copy fails",
       true,
       [] { return std::unique_ptr<IImageProvider>(MemoryImage(VideoImage(70), true)); },
       false,
       {"Unable to copy firmware image MEMORY; the task does not start."},
       errorcode::kImageReadFail},
      {"empty image",
       true,
       [] { return Image(std::vector<unsigned char>{}); },
       false,
       {"Video device image verification failed: Image too short.",
        "Firmware image MEMORY does not pass its check; the task does not start."},
       errorcode::kImageReadFail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    LoadBus(c.camera ? json::array({CameraEntry()}) : json::array());
    auto task = MakeTask<VideoDeviceUpdateTask>(c.image());
    // A missing camera is found only once the run is under way, so that run finishes with a failed
    // result. A bad image stops PerformUpdate before it starts, so there is no result to fetch.
    if (c.starts) {
      EXPECT_FALSE(Update(*task));
    } else {
      EXPECT_FALSE(task->PerformUpdate());
      bool ok = true;
      EXPECT_FALSE(task->GetUpdateResult(ok));
    }
    EXPECT_EQ(log.At(LogLevel::Error), c.errors);
    EXPECT_EQ(task->GetErrorCode(), c.code);
    EXPECT_TRUE(Commands().empty());
  }
}

TEST_F(VideoTaskTest, WithoutImageProviderTheUpdateDoesNotStart) {
  LoadCamera();
  // MakeTask does not call SetImageProvider for a null image, so the task has a logger but no
  // provider.
  auto task = MakeTask<VideoDeviceUpdateTask>(nullptr);
  EXPECT_FALSE(task->PerformUpdate());
  bool ok = false;
  EXPECT_FALSE(task->GetUpdateResult(ok));
  EXPECT_TRUE(Commands().empty());
}

TEST_F(VideoTaskTest, ErrorCodeOfAFailedRunDoesNotOutliveTheNextRun) {
  LoadBus(json::array());
  auto task = Task();
  EXPECT_FALSE(Update(*task));
  EXPECT_EQ(task->GetErrorCode(), errorcode::kVideoDeviceNotAvailable);
  // Reset makes the finished task ready for another run. No new image is set, so the second run
  // also shows that the task still has its provider.
  task->Reset();
  // This swaps the process's USB host under the existing task, and the second run has to find the
  // camera on the new bus.
  LoadCamera();
  EXPECT_TRUE(Update(*task));
  EXPECT_EQ(task->GetErrorCode(), errorcode::kNone);
}

// The front ends poll progress, code and result from their own thread while the worker runs
// the update (ThreadSanitizer checks the reads); the progress they see only rises, and the run
// ends at 100 with its result.
TEST_F(VideoTaskTest, PollingWhileTheUpdateRuns) {
  // Twenty busy answers before the result stretch the polling stage, so that the reading thread
  // has a chance to see it.
  LoadCamera({{"faults", {{"finalize", {{"video", {{"busyPolls", 20}, {"result", "done"}}}}}}}});
  // 64 KiB is 2048 pieces, enough for the two threads to overlap during sending.
  auto task = Task(VideoImage(64 * 1024));
  std::atomic<bool> done{false};
  std::thread worker([&] {
    task->PerformUpdate();
    // Set after PerformUpdate has returned, so the loop below keeps reading for as long as the run
    // lasts.
    done = true;
  });
  std::vector<int> seen;
  bool ok = false;
  while (!done) {
    seen.push_back(task->GetUpdateProgress());
    // Read for the race detector: the worker writes these while we read them.
    (void)task->GetErrorCode();
    (void)task->GetUpdateResult(ok);
    (void)task->GetDeviceInfo(false);
    std::this_thread::yield();
  }
  worker.join();
  // Equal neighbours are allowed, since the same value is often read several times. If the worker
  // finishes before the first read, the list is empty and still counts as sorted.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(task->GetUpdateProgress(), 100);
  // An assertion, because ok means nothing unless the finished run has a result to give.
  ASSERT_TRUE(task->GetUpdateResult(ok));
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace zentrova::fwupdate::backend
