#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/VideoBLEUpdateTask.h"
#include "base/ErrorCode.h"
#include "device/UsbId.h"
#include "tests/backend/support/AitTaskTest.h"

namespace zentrova::fwupdate::backend {
namespace {

namespace errorcode = util::errorcode;

using namespace std::chrono_literals;
using namespace testing;
using nlohmann::json;
namespace cameraid = platform::virtualbus::cameraid;

// A second-MCU image: the 16-byte header with the version at bytes 8 and 12, then a payload of
// `payload` bytes that starts with the version marker the camera reads (when it fits).
std::vector<unsigned char> BleImage(std::size_t payload, unsigned char major = 3, unsigned char minor = 8) {
  std::vector<unsigned char> image(16, 0xEE);
  image[8] = major;
  image[12] = minor;
  const std::string marker = "VERSIONMAGIC<" + std::to_string(major) + "." + std::to_string(minor) + ">";
  for (std::size_t i = 0; i < payload; ++i) {
    image.push_back(i < marker.size() ? static_cast<unsigned char>(marker[i])
                                      : static_cast<unsigned char>(0x30 + i % 40));
  }
  return image;
}

std::unique_ptr<IImageProvider> Image(std::vector<unsigned char> bytes) {
  return std::make_unique<MemoryImageProvider>(std::move(bytes));
}

class BleTaskTest : public AitTaskTest {
 protected:
  std::unique_ptr<VideoBLEUpdateTask> Task(std::vector<unsigned char> image = BleImage(33)) {
    return MakeTask<VideoBLEUpdateTask>(Image(std::move(image)));
  }
};

TEST_F(BleTaskTest, IdentityAndInterest) {
  VideoBLEUpdateTask task;
  EXPECT_EQ(task.GetId(), "videoble");
  EXPECT_EQ(task.GetName(), "Update Video BLE");
  EXPECT_TRUE(task.IsDeviceInteresting(util::kMakerVendorId, 0x0881));
  EXPECT_FALSE(task.IsDeviceInteresting(static_cast<unsigned short>(util::kMakerVendorId + 1), 0x0881));
  EXPECT_FALSE(task.IsDeviceInteresting(util::kMakerVendorId, 0x088B));
}

TEST_F(BleTaskTest, ImageCheckAndVersion) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    bool copyFails;
    bool valid;
    std::string version;
    std::vector<LogLine> lines;
  };
  const LogLine passed{LogLevel::Debug, "Video MCU2 image verification succeeded."};
  const LogLine noVersion{LogLevel::Warning, "Unable to read version information from image."};
  const Case cases[] = {
      {"header and payload", BleImage(33), false, true, "3.8", {passed}},
      {"header only", BleImage(0, 255, 0), false, true, "255.0", {passed}},
      // The size check passes from 6 bytes on; the version needs 13.
      {"13 bytes", std::vector<unsigned char>(13, 7), false, true, "7.7", {passed}},
      {"12 bytes",
       std::vector<unsigned char>(12, 7),
       false,
       true,
       "",
       {passed,
        {LogLevel::Error, "Video MCU2 firmware image of 12 bytes is too short to hold its version."},
        noVersion}},
      {"6 bytes",
       std::vector<unsigned char>(6, 7),
       false,
       true,
       "",
       {passed,
        {LogLevel::Error, "Video MCU2 firmware image of 6 bytes is too short to hold its version."},
        noVersion}},
      {"5 bytes",
       std::vector<unsigned char>(5, 7),
       false,
       false,
       "",
       {{LogLevel::Error, "Video device image verification failed: Image too short."}}},
      {"copy fails",
       BleImage(33),
       true,
       false,
       "",
       {{LogLevel::Error, "Video device image verification failed: Unable to copy data."}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    auto task = MakeTask<VideoBLEUpdateTask>(MemoryImage(c.bytes, c.copyFails));
    const ImageInfo info = task->GetImageInfo();
    EXPECT_EQ(info.valid, c.valid);
    EXPECT_EQ(info.version, c.version);
    EXPECT_EQ(log.Lines(), c.lines);
  }
}

TEST_F(BleTaskTest, KeyedImageInfo) {
  auto task = Task();
  EXPECT_EQ(task->GetImageInfo(std::string("video2.3>videoble3.8>eeprom1.5>")).version, "3.8");
  EXPECT_EQ(task->GetImageInfo(std::string("video2.3>videoble3.8")).version, "");
  EXPECT_EQ(task->GetImageInfo(std::string("eeprom1.5>")).version, "");
}

TEST_F(BleTaskTest, DeviceVersionIsTheSecondOfTwoReadsTwice) {
  struct Case {
    const char* name;
    json faults;
    std::string version;
    std::vector<std::string> errors;
    std::uint64_t reads;
    std::chrono::milliseconds slept;
  };
  const std::string invalid = "Invalid data while reading XU control 'IXU_VBLE_VERSION'.";
  const std::string missing = "Unable to read XU control 'IXU_VBLE_VERSION':  (Error: 0x0)";
  const Case cases[] = {
      // Two version reads of two transfers each, 150 ms apart within each.
      {"good", json::object(), "3.7", {}, 4, 300ms},
      {"2 bytes", {{"replyLength", {{"IXU_VBLE_VERSION", 2}}}}, "", {invalid, invalid}, 4, 300ms},
      {"4 bytes", {{"replyLength", {{"IXU_VBLE_VERSION", 4}}}}, "", {invalid, invalid}, 4, 300ms},
      // A failed first transfer skips the second one and its wait.
      {"unit missing", {{"missingUnits", {"ZENTROVA_DEVICE_INFO"}}}, "", {missing, missing}, 0, 0ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    LoadCamera({{"faults", c.faults}});
    auto task = Task();
    const auto before = Slept();
    const DeviceInfo info = task->GetDeviceInfo(false);
    EXPECT_TRUE(info.valid);
    EXPECT_EQ(info.name, "Corso Camera");
    EXPECT_EQ(info.version, c.version);
    EXPECT_EQ(log.At(LogLevel::Error), c.errors);
    EXPECT_EQ(bus->Camera("cam")->Counters().getCur["IXU_VBLE_VERSION"], c.reads);
    EXPECT_EQ(Slept() - before, c.slept);
  }
}

TEST_F(BleTaskTest, VersionNeedsBothReadsToSucceed) {
  struct Case {
    const char* name;
    int failingFirstReads;  // the first transfer of the first version read, and so on
    std::string version;
    std::chrono::milliseconds slept;
  };
  const Case cases[] = {
      {"first version read fails", 1, "", 150ms},
      {"every transfer fails", 4, "", 0ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    LoadCamera();
    host->FailNext(GetCurOf(cameraid::kDeviceInfoUnit, 12), c.failingFirstReads);
    auto task = Task();
    const auto before = Slept();
    EXPECT_EQ(task->GetDeviceInfo(false).version, c.version);
    EXPECT_EQ(Slept() - before, c.slept);
    EXPECT_EQ(log.At(LogLevel::Error).front(), "Unable to read XU control 'IXU_VBLE_VERSION': " + kStalled);
  }
}

TEST_F(BleTaskTest, HeaderIsNotSentAndTheLastPieceIsPadded) {
  LoadCamera();
  const std::vector<unsigned char> image = BleImage(33);
  auto task = Task(image);
  SampleProgressOf(*task);
  ASSERT_TRUE(Update(*task));

  const auto writes = FirmwareWrites();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].data, std::vector<std::uint8_t>(image.begin() + 16, image.begin() + 48));
  std::vector<std::uint8_t> last{image[48]};
  last.resize(32, 0);
  EXPECT_EQ(writes[1].data, last);
  // Progress went (48 of 49) then (49 of 49): 2 before the first piece, 2 + 55 * 97 % before
  // the second, 57 at the finalize command.
  const auto commands = Commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ((std::vector<int>{writes[0].sample, writes[1].sample, commands[1].sample}),
            (std::vector<int>{2, 55, 57}));
  EXPECT_EQ(commands[0].data, (std::vector<std::uint8_t>{1, 2, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(commands[1].data, (std::vector<std::uint8_t>{1, 3, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(host->Xu(uvcrequest::kSetCur, cameraid::kPeripheralControlUnit, 17).size(), 1u);

  const auto state = bus->Camera("cam")->State();
  EXPECT_EQ(state.ble, (platform::virtualbus::BleVersion{3, 8}));
  ASSERT_TRUE(state.lastDownload.has_value());
  EXPECT_EQ(state.lastDownload->channel, platform::virtualbus::Channel::Ble);
  EXPECT_EQ(state.lastDownload->bytes, 64u);

  EXPECT_TRUE(log.Has(LogLevel::Debug, "Video MCU2 device firmware image is 49 bytes."));
  EXPECT_EQ(log.At(LogLevel::Info),
            (std::vector<std::string>{"Successfully opened video device.", "Sending firmware image data ...",
                                      "Done sending firmware image data.", "Finalizing firmware update ...",
                                      "Firmware update finalized."}));
  EXPECT_TRUE(log.At(LogLevel::Error).empty());
  EXPECT_EQ(task->GetErrorCode(), errorcode::kNone);
}

TEST_F(BleTaskTest, HeaderOnlyImageSendsNothing) {
  LoadCamera();
  auto task = Task(BleImage(0));
  EXPECT_TRUE(Update(*task));
  EXPECT_TRUE(FirmwareWrites().empty());
  EXPECT_EQ(Commands().size(), 2u);
  EXPECT_TRUE(log.Has(LogLevel::Info, "Done sending firmware image data."));
}

TEST_F(BleTaskTest, ImagesShorterThanTheHeaderAreRefusedBeforeTheCameraIsTouched) {
  for (std::size_t size : {6u, 12u, 15u}) {
    SCOPED_TRACE(size);
    log.Clear();
    LoadCamera();
    auto task = Task(std::vector<unsigned char>(size, 1));
    EXPECT_FALSE(Update(*task));
    EXPECT_EQ(log.At(LogLevel::Error),
              std::vector<std::string>{"Unable to update video MCU2: Image of " + std::to_string(size) +
                                       " bytes is shorter than its 16-byte header."});
    EXPECT_EQ(task->GetErrorCode(), errorcode::kImageReadFail);
    EXPECT_TRUE(Commands().empty());
  }
}

TEST_F(BleTaskTest, Finalization) {
  struct Case {
    const char* name;
    json faults;
    bool ok;
    std::chrono::milliseconds slept;
    std::size_t statusReads;  // after the start command's one
    std::vector<std::string> errors;
    std::vector<int> polledProgress;  // the distinct values seen at the finalize status reads
  };
  const std::string finalizeFailed = "Unable to update video device: Finalization failed.";
  const Case cases[] = {
      // 1 s before the command, 1 s per poll, 8 s more when the first poll says done.
      {"done at once", json::object(), true, 1s + 1s + 8s, 1, {}, {59}},
      {"done at the third poll",
       {{"finalize", {{"ble", {{"busyPolls", 2}, {"result", "done"}}}}}},
       true,
       1s + 3s,
       3,
       {},
       {59, 61, 64}},
      {"0x82",
       {{"finalize", {{"ble", {{"result", "fail"}}}}}},
       false,
       2s,
       1,
       {"Device returned firmware update failure during finalization.", finalizeFailed},
       {59}},
      // Progress moves for the polls that end by 13.5 s.
      {"busy forever",
       {{"finalize", {{"ble", {{"result", "never"}}}}}},
       false,
       1s + 121s,
       121,
       {"Timeout waiting for device to finalize firmware update.", finalizeFailed},
       {59, 61, 64, 66, 68, 71, 73, 75, 78, 80, 82, 85, 87}},
      // No retry of a failed status read.
      {"one failed read",
       {{"statusReadFailures", 1}},
       false,
       2s,
       1,
       {"Unable to get XU control 'AITXU_GET_MMP_RESULT': " + kStalled, finalizeFailed},
       {59}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    LoadCamera({{"faults", c.faults}});
    auto task = Task();
    SampleProgressOf(*task);
    const auto before = Slept();
    EXPECT_EQ(Update(*task), c.ok);
    EXPECT_EQ(Slept() - before, c.slept);
    const auto reads = StatusReads();
    EXPECT_EQ(reads.size(), c.statusReads + 1);
    EXPECT_EQ(DistinctSamples(reads, 1), c.polledProgress);
    EXPECT_EQ(log.At(LogLevel::Error), c.errors);
    EXPECT_EQ(task->GetErrorCode(), c.ok ? errorcode::kNone : errorcode::kVideoDeviceFinalizeFail);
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
    auto task = Task(BleImage(100));
    EXPECT_FALSE(Update(*task));
    EXPECT_EQ(log.At(LogLevel::Error), c.errors);
    EXPECT_EQ(task->GetErrorCode(), c.code);
    EXPECT_LE(Commands().size(), 1u);  // never a finalize
  }
}

TEST_F(BleTaskTest, FailedFinalizeCommand) {
  LoadCamera();
  host->FailNext(Nth(SetCurOf(cameraid::kAitCustomUnit, 4), 2), 1);
  auto task = Task();
  EXPECT_FALSE(Update(*task));
  EXPECT_EQ(log.At(LogLevel::Error),
            (std::vector<std::string>{"Unable to set XU control 'AITXU_SET_MMP': " + kStalled,
                                      "Unable to update video device: Finalization failed."}));
  EXPECT_EQ(task->GetErrorCode(), errorcode::kVideoDeviceFinalizeFail);
  EXPECT_EQ(Slept(), 1s);  // the pause before the command, no polls
}

TEST_F(BleTaskTest, DryRun) {
  LoadCamera();
  auto task = Task();
  ASSERT_TRUE(task->SetProperty(TaskPropertyId::DryRunMode, {true, {}}));
  EXPECT_TRUE(Update(*task));
  EXPECT_EQ(Slept(), 10s);
  EXPECT_TRUE(Commands().empty());
}

}  // namespace
}  // namespace zentrova::fwupdate::backend
