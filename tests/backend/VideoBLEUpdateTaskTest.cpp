/*
 * Runs the MCU2 firmware update against a virtual camera and checks what the camera received as
 * well as what the task reported. A bus is loaded before the task runs, because loading it
 * installs the recording USB host that the checks read from. The evidence is the list of recorded
 * control requests, the camera's state and the captured log lines. Unsuitable images have to be
 * turned away without a single command or firmware write, while a fault later in the run has to
 * end with the error code of the stage it hit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/VideoBLEUpdateTask.h"
#include "base/ErrorCode.h"
#include "tests/backend/support/AitTaskTest.h"
#include "tests/backend/support/TaskImages.h"

namespace zentrova::fwupdate::backend {
namespace {

using namespace std::chrono_literals;
using namespace testing;

class BleTaskTest : public AitTaskTest {
 protected:
  // The default payload of 33 bytes is one more than a 32-byte piece holds, so a plain run needs
  // two writes, the second nearly all padding.
  std::unique_ptr<VideoBLEUpdateTask> Task(std::vector<unsigned char> image = BleImage(33)) {
    return MakeTask<VideoBLEUpdateTask>(Image(std::move(image)));
  }
};

TEST_F(BleTaskTest, HeaderIsNotSentAndTheLastPieceIsPadded) {
  LoadCamera();
  const std::vector<unsigned char> image = BleImage(33);
  auto task = Task(image);
  // The sampler is stored in the host, and LoadCamera creates a new host, so this has to come
  // after it.
  SampleProgressOf(*task);
  ASSERT_TRUE(Update(*task));

  const auto writes = FirmwareWrites();
  ASSERT_EQ(writes.size(), 2u);
  // Skipping the 16 header bytes leaves 49 - 16 = 33 bytes: this piece carries offsets 16 to 47
  // and the next one only offset 48.
  EXPECT_EQ(writes[0].data, std::vector<std::uint8_t>(image.begin() + 16, image.begin() + 48));
  std::vector<std::uint8_t> last{image[48]};
  last.resize(32, 0);
  EXPECT_EQ(writes[1].data, last);
  // Progress went (48 of 49) then (49 of 49): 2 before the first piece, 2 + 55 * 97 % before
  // the second, 57 at the finalize command.
  const auto commands = Commands();
  ASSERT_EQ(commands.size(), 2u);
  // The share is taken over the whole image, header included: 48 * 100 / 49 gives 97, and 55 * 97
  // / 100 gives 53 in whole numbers, so the second piece goes out at 2 + 53 = 55.
  EXPECT_EQ((std::vector<int>{writes[0].sample, writes[1].sample, commands[1].sample}),
            (std::vector<int>{2, 55, 57}));
  EXPECT_EQ(commands[0].data, (std::vector<std::uint8_t>{1, 2, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(commands[1].data, (std::vector<std::uint8_t>{1, 3, 0, 0, 0, 0, 0, 0}));
  // Selector 17 of this unit carries the reboot, which has to be sent exactly once.
  EXPECT_EQ(host->Xu(uvcrequest::kSetCur, cameraid::kPeripheralControlUnit, 17).size(), 1u);

  const auto state = bus->Camera("cam")->State();
  // The camera entry starts at 3.7, so 3.8 can only come from the downloaded image.
  EXPECT_EQ(state.ble, (platform::virtualbus::BleVersion{3, 8}));
  ASSERT_TRUE(state.lastDownload.has_value());
  EXPECT_EQ(state.lastDownload->channel, platform::virtualbus::Channel::Ble);
  // The camera counts whole pieces, padding included: 2 * 32 = 64, not the 33 payload bytes.
  EXPECT_EQ(state.lastDownload->bytes, 64u);

  EXPECT_TRUE(log.Has(LogLevel::Debug, "Video MCU2 device firmware image is 49 bytes."));
  EXPECT_EQ(log.At(LogLevel::Info),
            (std::vector<std::string>{
                "Successfully opened video device.", "Sending firmware image data ...",
                "Done sending firmware image data.", "Finalizing firmware update ...",
                "Firmware update finalized."}));
  EXPECT_TRUE(log.At(LogLevel::Error).empty());
  EXPECT_EQ(task->GetErrorCode(), errorcode::kNone);
}

// An image without firmware after its header, or without a whole header, passes the size check
// of the verification but is refused before the camera is touched.
TEST_F(BleTaskTest, ImagesWithoutPayloadAreRefusedBeforeTheCameraIsTouched) {
  // Lengths 6, 12 and 15 stop short of the header, 15 by a single byte; 16 is a complete header
  // with nothing behind it and gets its own message.
  const std::pair<std::vector<unsigned char>, std::string> cases[] = {
      {std::vector<unsigned char>(6, 1), "Image of 6 bytes is shorter than its 16-byte header."},
      {std::vector<unsigned char>(12, 1), "Image of 12 bytes is shorter than its 16-byte header."},
      {std::vector<unsigned char>(15, 1), "Image of 15 bytes is shorter than its 16-byte header."},
      {BleImage(0), "Image of 16 bytes holds no firmware after its header."},
  };
  for (const auto& [image, text] : cases) {
    SCOPED_TRACE(image.size());
    log.Clear();
    LoadCamera();
    auto task = Task(image);
    // Update also expects PerformUpdate to answer true and progress to reach 100, so these runs do
    // start and then fail, unlike the images refused by kind further down.
    EXPECT_FALSE(Update(*task));
    EXPECT_EQ(log.At(LogLevel::Error),
              std::vector<std::string>{"Unable to update video MCU2: " + text});
    EXPECT_EQ(task->GetErrorCode(), errorcode::kImageReadFail);
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(FirmwareWrites().empty());
  }
}

// The BLE format has no signature: an image of another task that would pass for one is refused
// by what it recognisably is (123), before the camera is touched. Near misses still pass.
TEST_F(BleTaskTest, AnImageOfAnotherKindIsRefused) {
  const std::string eeprom = EepromImage();
  std::vector<unsigned char> notQuiteVideo = VideoImage(64);
  notQuiteVideo[5] = '3';  // "AIT843"
  // One malformed line after good records is enough for the text not to count as an S-record
  // image.
  const std::string brokenRecord = eeprom + "S1 \n";
  struct Case {
    const char* name;
    std::vector<unsigned char> image;
    std::string refusal;  // empty: taken
  };
  const Case cases[] = {
      {"the video firmware", VideoImage(4096),
       "Video MCU2 image verification failed: The image starts with the video firmware's "
       "signature \"AIT842\": it is a main video firmware image, not an MCU2 image."},
      {"the EEPROM image",
       {eeprom.begin(), eeprom.end()},
       "Video MCU2 image verification failed: The image is S-record text: it is a video EEPROM "
       "image, not an MCU2 image."},
      {"another signature", notQuiteVideo, ""},
      {"text that is no S-record", {brokenRecord.begin(), brokenRecord.end()}, ""},
      {"a BLE image", BleImage(33), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    LoadCamera();
    auto task = Task(c.image);
    const bool refused = !c.refusal.empty();
    EXPECT_EQ(task->GetImageInfo().valid, !refused);
    EXPECT_EQ(task->CanUseImage(), !refused);
    // An accepted image is only checked here; its update is not run.
    if (!refused) continue;
    EXPECT_EQ(task->GetErrorCode(), errorcode::kImageReadFail);
    EXPECT_FALSE(task->PerformUpdate());
    // Only the first error is compared, as refusing the start may log more after the message of
    // the check.
    EXPECT_EQ(log.At(LogLevel::Error).front(), c.refusal);
    EXPECT_EQ(task->GetErrorCode(), errorcode::kImageReadFail);
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(FirmwareWrites().empty());
  }
}

TEST_F(BleTaskTest, StartAndSendFailures) {
  struct Case {
    const char* name;
    bool camera;
    json faults;
    std::vector<std::string> errors;
    int code;
  };
  const Case cases[] = {
      {"no camera",
       false,
       json::object(),
       {"Unable to update video MCU2: Device is unavailable."},
       errorcode::kBleDeviceNotAvailable},
      {"rejected start",
       true,
       {{"rejectStart", {"ble"}}},
       {"Device rejected firmware update initialization.",
        "Unable to update video device: Initiation failed."},
       errorcode::kVideoDeviceInitFail},
      {"unplugged mid-send",
       true,
       {{"unplugAfterChunks", 1}},
       {"Unable to set XU control 'AITXU_SET_FW_DATA':  (Error: 0xE00002C0)",
        "Unable to update video device: Failed to send image data."},
       errorcode::kVideoDeviceSendDataFail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    LoadBus(c.camera ? json::array({CameraEntry({{"faults", c.faults}})}) : json::array());
    // 100 payload bytes make four pieces, so a camera that vanishes after one leaves data unsent.
    auto task = Task(BleImage(100));
    EXPECT_FALSE(Update(*task));
    EXPECT_EQ(log.At(LogLevel::Error), c.errors);
    EXPECT_EQ(task->GetErrorCode(), c.code);
    // Without a camera there is no command at all; in the other cases there is just the start
    // command.
    EXPECT_LE(Commands().size(), 1u);  // never a finalize
  }
}

TEST_F(BleTaskTest, FailedFinalizeCommand) {
  LoadCamera();
  // The start command is the first write to selector 4 and the finalize command the second, so Nth
  // lets the start through and fails only the finalize.
  host->FailNext(Nth(SetCurOf(cameraid::kAitCustomUnit, 4), 2), 1);
  auto task = Task();
  EXPECT_FALSE(Update(*task));
  // kStalled begins with a space of its own, so the expected text has two spaces after the colon.
  EXPECT_EQ(log.At(LogLevel::Error),
            (std::vector<std::string>{"Unable to set XU control 'AITXU_SET_MMP': " + kStalled,
                                      "Unable to update video device: Finalization failed."}));
  EXPECT_EQ(task->GetErrorCode(), errorcode::kVideoDeviceFinalizeFail);
  EXPECT_EQ(Slept(), 1s);  // the pause before the command, no polls
}

}  // namespace
}  // namespace zentrova::fwupdate::backend
