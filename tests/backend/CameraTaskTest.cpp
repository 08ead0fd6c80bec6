// What the three camera tasks share through their shell, one row a task: identity and interest,
// the check of a firmware image, the keyed image record, reading the camera's version, and the
// dry run.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backend/CameraTask.h"
#include "backend/VideoBLEUpdateTask.h"
#include "backend/VideoDeviceUpdateTask.h"
#include "backend/VideoEepromUpdateTask.h"
#include "device/UsbId.h"
#include "tests/backend/support/CameraTest.h"
#include "tests/backend/support/TaskImages.h"

namespace zentrova::fwupdate::backend {
namespace {

using namespace std::chrono_literals;
using namespace testing;

enum class Kind { Video, Eeprom, Ble };

const char* IdOf(Kind kind) {
  switch (kind) {
    case Kind::Video: return "video";
    case Kind::Eeprom: return "eeprom";
    case Kind::Ble: return "videoble";
  }
  return "";
}

std::unique_ptr<IUpdateTask> NewTask(Kind kind) {
  switch (kind) {
    case Kind::Video: return std::make_unique<VideoDeviceUpdateTask>();
    case Kind::Eeprom: return std::make_unique<VideoEepromUpdateTask>();
    case Kind::Ble: return std::make_unique<VideoBLEUpdateTask>();
  }
  return nullptr;
}

// An image the task accepts.
std::unique_ptr<IImageProvider> GoodImage(Kind kind) {
  switch (kind) {
    case Kind::Video: return std::make_unique<MemoryImageProvider>(VideoImage(70));
    case Kind::Eeprom: return std::make_unique<MemoryImageProvider>(EepromImage());
    case Kind::Ble: return std::make_unique<MemoryImageProvider>(BleImage(33));
  }
  return nullptr;
}

// Scenario faults that make the camera answer `control` with `length` bytes.
json ReplyLength(const std::string& control, int length) {
  return {{"replyLength", {{control, length}}}};
}

class CameraTaskTest : public CameraTest {
 protected:
  // A task prepared as the controller prepares it: the fixture's logger and a good image.
  std::unique_ptr<IUpdateTask> Task(Kind kind) {
    auto task = NewTask(kind);
    task->SetLogger(&log);
    task->SetImageProvider(GoodImage(kind));
    return task;
  }

  // Reads the image first, as the front ends do before an update, then updates.
  bool Update(IUpdateTask& task) {
    task.GetImageInfo();
    EXPECT_TRUE(task.PerformUpdate());
    bool ok = false;
    EXPECT_TRUE(task.GetUpdateResult(ok));
    EXPECT_EQ(task.GetUpdateProgress(), 100);
    return ok;
  }

  // Every SET_CUR of a class request that reached the bus.
  std::vector<ControlRecord> Writes() const {
    std::vector<ControlRecord> writes;
    for (const ControlRecord& record : host->Requests()) {
      if ((record.setup.bmRequestType & 0x60) == 0x20 &&
          record.setup.bRequest == uvcrequest::kSetCur) {
        writes.push_back(record);
      }
    }
    return writes;
  }
};

TEST_F(CameraTaskTest, IdentityAndInterest) {
  struct Interest {
    unsigned short vendorId;
    unsigned short productId;
    bool interesting;
  };
  struct Case {
    Kind kind;
    std::string name;
    std::vector<Interest> interest;
  };
  const auto maker = util::kMakerVendorId;
  const auto otherVendor = static_cast<unsigned short>(util::kMakerVendorId + 1);
  const Case cases[] = {
      // The video task looks at the product id only.
      {Kind::Video,
       "Update video device",
       {{0x1234, 0x0881, true}, {maker, 0x0881, true}, {maker, 0x0882, false}}},
      {Kind::Eeprom,
       "Update Video EEPROM",
       {{maker, 0x0881, true}, {otherVendor, 0x0881, false}, {maker, 0x0882, false}}},
      {Kind::Ble,
       "Update Video BLE",
       {{maker, 0x0881, true}, {otherVendor, 0x0881, false}, {maker, 0x088B, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(IdOf(c.kind));
    const auto task = NewTask(c.kind);
    EXPECT_EQ(task->GetId(), IdOf(c.kind));
    EXPECT_EQ(task->GetName(), c.name);
    for (const Interest& i : c.interest) {
      EXPECT_EQ(task->IsDeviceInteresting(i.vendorId, i.productId), i.interesting)
          << std::hex << i.vendorId << ":" << i.productId;
    }
  }
}

// The firmware image check of the shell: a copy of the image, its size and, for the video
// task, its signature; a checked image then gives its version.
TEST_F(CameraTaskTest, FirmwareImageCheckAndVersion) {
  struct Case {
    Kind kind;
    const char* name;
    std::vector<unsigned char> bytes;
    bool copyFails;
    bool valid;
    std::string version;
    std::vector<LogLine> lines;
  };
  const LogLine videoPassed{LogLevel::Debug, "Video device image verification succeeded."};
  const LogLine tooShort{LogLevel::Error,
                         "Video device image verification failed: Image too short."};
  const LogLine copyFailed{LogLevel::Error,
                           "Video device image verification failed: Unable to copy data."};
  const LogLine blePassed{LogLevel::Debug, "Video MCU2 image verification succeeded."};
  const LogLine noVersion{LogLevel::Warning, "Unable to read version information from image."};
  const Case cases[] = {
      {Kind::Video,
       "exactly the signature",
       {'A', 'I', 'T', '8', '4', '2'},
       false,
       true,
       "",
       {videoPassed,
        {LogLevel::Error, "Unable to find version information in firmware image data."},
        noVersion}},
      {Kind::Video,
       "other signature",
       [] {
         auto bytes = VideoImage(40);
         bytes[5] = '3';
         return bytes;
       }(),
       false,
       false,
       "",
       {{LogLevel::Error, "Video device image verification failed: Signature invalid."}}},
      {Kind::Video, "five bytes", {'A', 'I', 'T', '8', '4'}, false, false, "", {tooShort}},
      {Kind::Video, "empty", {}, false, false, "", {tooShort}},
      {Kind::Video, "copy fails", VideoImage(40), true, false, "", {copyFailed}},

      {Kind::Ble, "header and payload", BleImage(33), false, true, "3.8", {blePassed}},
      {Kind::Ble, "header only", BleImage(0, 255, 0), false, true, "255.0", {blePassed}},
      // The size check passes from 6 bytes on; the version needs 13.
      {Kind::Ble, "13 bytes", std::vector<unsigned char>(13, 7), false, true, "7.7", {blePassed}},
      {Kind::Ble,
       "12 bytes",
       std::vector<unsigned char>(12, 7),
       false,
       true,
       "",
       {blePassed,
        {LogLevel::Error,
         "Video MCU2 firmware image of 12 bytes is too short to hold its version."},
        noVersion}},
      {Kind::Ble,
       "6 bytes",
       std::vector<unsigned char>(6, 7),
       false,
       true,
       "",
       {blePassed,
        {LogLevel::Error, "Video MCU2 firmware image of 6 bytes is too short to hold its version."},
        noVersion}},
      {Kind::Ble, "5 bytes", std::vector<unsigned char>(5, 7), false, false, "", {tooShort}},
      {Kind::Ble, "copy fails", BleImage(33), true, false, "", {copyFailed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(IdOf(c.kind)) + ": " + c.name);
    log.Clear();
    auto task = NewTask(c.kind);
    task->SetLogger(&log);
    task->SetImageProvider(MemoryImage(c.bytes, c.copyFails));
    const ImageInfo info = task->GetImageInfo();
    EXPECT_EQ(info.valid, c.valid);
    EXPECT_EQ(info.version, c.version);
    EXPECT_EQ(log.Lines(), c.lines);
  }
}

TEST_F(CameraTaskTest, KeyedImageInfo) {
  struct Case {
    Kind kind;
    // Asked in turn of one task: each key, and the version its record then holds.
    std::vector<std::pair<std::string, std::string>> keys;
  };
  const Case cases[] = {
      // The video task takes the text as its version.
      {Kind::Video, {{"9.8.7", "9.8.7"}}},
      // The others take the text between their id and the next ">".
      {Kind::Eeprom,
       {{"video2.0>eeprom1.5>videoble3.8>", "1.5"}, {"video2.0>eeprom1.5", ""}, {"video2.0>", ""}}},
      {Kind::Ble,
       {{"video2.3>videoble3.8>eeprom1.5>", "3.8"},
        {"video2.3>videoble3.8", ""},
        {"eeprom1.5>", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(IdOf(c.kind));
    auto task = Task(c.kind);
    for (const auto& [key, version] : c.keys) {
      const ImageInfo info = task->GetImageInfo(key);
      EXPECT_EQ(info.version, version) << key;
      EXPECT_EQ(info.name, IdOf(c.kind)) << key;
    }
  }
}

// The video task reads the firmware version once; the EEPROM task reads its version twice and
// keeps the second; the BLE task does two reads of two transfers 150 ms apart, and keeps the
// second transfer of the second read. A version needs every read to succeed.
TEST_F(CameraTaskTest, DeviceVersionReads) {
  struct Case {
    Kind kind;
    const char* name;
    json faults;
    int failedTransfers;  // the first GET_CURs of the version control that fail on the way
    std::string version;
    std::vector<std::string> errors;
    std::uint64_t reads;  // GET_CURs of the version control that reached the camera
    std::chrono::milliseconds slept;
  };
  const std::string kFirmware = "IXU_FIRMWARE_VERSION";
  const std::string kEeprom = "IXU_EEPROM_VERSION";
  const std::string kBle = "IXU_VBLE_VERSION";
  const auto invalid = [](const std::string& control) {
    return "Invalid data while reading XU control '" + control + "'.";
  };
  const auto failed = [](const std::string& control) {
    return "Unable to read XU control '" + control + "': ";
  };
  const std::string videoInvalid = invalid(kFirmware);
  const std::string videoFailed = failed(kFirmware);
  const std::string eepromInvalid = invalid(kEeprom);
  const std::string eepromFailed = failed(kEeprom);
  const std::string bleInvalid = invalid(kBle);
  const std::string bleFailed = failed(kBle);
  const std::string unitMissing = " (Error: 0x0)";
  const json noFaults = json::object();
  const json noUnit = {{"missingUnits", {"ZENTROVA_DEVICE_INFO"}}};
  const auto twice = [](const std::string& error) {
    return std::vector<std::string>{error, error};
  };
  const Case cases[] = {
      {Kind::Video, "good", noFaults, 0, "2.2.100", {}, 1, 0ms},
      {Kind::Video, "3 bytes", ReplyLength(kFirmware, 3), 0, "", {videoInvalid}, 1, 0ms},
      {Kind::Video, "5 bytes", ReplyLength(kFirmware, 5), 0, "", {videoInvalid}, 1, 0ms},
      {Kind::Video, "1 byte", ReplyLength(kFirmware, 1), 0, "", {videoInvalid}, 1, 0ms},
      {Kind::Video, "unit missing", noUnit, 0, "", {videoFailed + unitMissing}, 0, 0ms},
      {Kind::Video, "failed transfer", noFaults, 1, "", {videoFailed + kStalled}, 0, 0ms},

      {Kind::Eeprom, "good", noFaults, 0, "1.4", {}, 2, 0ms},
      {Kind::Eeprom, "3 bytes", ReplyLength(kEeprom, 3), 0, "", twice(eepromInvalid), 2, 0ms},
      {Kind::Eeprom, "1 byte", ReplyLength(kEeprom, 1), 0, "", twice(eepromInvalid), 2, 0ms},
      {Kind::Eeprom, "unit missing", noUnit, 0, "", twice(eepromFailed + unitMissing), 0, 0ms},
      {Kind::Eeprom, "first read fails", noFaults, 1, "", {eepromFailed + kStalled}, 1, 0ms},

      {Kind::Ble, "good", noFaults, 0, "3.7", {}, 4, 300ms},
      {Kind::Ble, "2 bytes", ReplyLength(kBle, 2), 0, "", twice(bleInvalid), 4, 300ms},
      {Kind::Ble, "4 bytes", ReplyLength(kBle, 4), 0, "", twice(bleInvalid), 4, 300ms},
      // A failed first transfer skips the second one and its wait.
      {Kind::Ble, "unit missing", noUnit, 0, "", twice(bleFailed + unitMissing), 0, 0ms},
      {Kind::Ble, "first version read fails", noFaults, 1, "", {bleFailed + kStalled}, 2, 150ms},
      {Kind::Ble, "every transfer fails", noFaults, 4, "", twice(bleFailed + kStalled), 0, 0ms},
  };
  const std::pair<std::string, std::uint8_t> controls[] = {
      {kFirmware, 1}, {kEeprom, 3}, {kBle, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(IdOf(c.kind)) + ": " + c.name);
    log.Clear();
    LoadCamera({{"faults", c.faults}});
    const auto [control, selector] = controls[static_cast<int>(c.kind)];
    if (c.failedTransfers > 0)
      host->FailNext(GetCurOf(cameraid::kDeviceInfoUnit, selector), c.failedTransfers);
    auto task = Task(c.kind);
    const auto before = Slept();
    const DeviceInfo info = task->GetDeviceInfo(false);
    EXPECT_TRUE(info.valid);
    EXPECT_EQ(info.name, "Corso Camera");
    EXPECT_EQ(info.version, c.version);
    EXPECT_EQ(log.At(LogLevel::Error), c.errors);
    EXPECT_EQ(bus->Camera("cam")->Counters().getCur[control], c.reads);
    EXPECT_EQ(Slept() - before, c.slept);
  }
}

// An image file that changes once it was read for the check: the first `checkedCopies` copies
// hold the checked bytes, later ones other (equally valid) bytes.
class ChangingImage : public MemoryImageProvider {
 public:
  ChangingImage(std::vector<unsigned char> checked, std::vector<unsigned char> other,
                int checkedCopies)
      : MemoryImageProvider(std::move(checked)),
        other_(std::move(other)),
        checkedCopies_(checkedCopies) {}
  bool GetContents(std::vector<unsigned char>& bytes) const override {
    if (copies_++ < checkedCopies_) return MemoryImageProvider::GetContents(bytes);
    bytes = other_;
    return true;
  }

 private:
  std::vector<unsigned char> other_;
  int checkedCopies_;
  mutable int copies_ = 0;
};

// What the camera is sent is what the task base read and checked at the start of the update
// (its open and its check take the two copies), however the file changes afterwards.
TEST_F(CameraTaskTest, SendsTheBytesThatWereChecked) {
  const auto bytes = [](const std::string& text) {
    return std::vector<unsigned char>(text.begin(), text.end());
  };
  const std::string otherEeprom = Block({{0x0000, {0xAA, 0x55, 0x99}}, {0x000F, {0x09, 0x09}}});
  const struct {
    Kind kind;
    std::vector<unsigned char> checked, other;
  } cases[] = {
      {Kind::Video, VideoImage(70), VideoImage(70, "9.9.9")},
      {Kind::Eeprom, bytes(EepromImage()), bytes(otherEeprom)},
      {Kind::Ble, BleImage(33), BleImage(40, 9, 9)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(IdOf(c.kind));
    LoadCamera();
    auto task = NewTask(c.kind);
    task->SetLogger(&log);
    task->SetImageProvider(std::make_unique<ChangingImage>(c.checked, c.other, 2));
    ASSERT_TRUE(task->PerformUpdate());
    bool ok = false;
    ASSERT_TRUE(task->GetUpdateResult(ok));
    EXPECT_TRUE(ok);
    if (c.kind == Kind::Eeprom) {
      const std::vector<std::uint8_t> eeprom = bus->Camera("cam")->State().eeprom;
      for (const S1& record : EepromImageRecords()) {
        for (std::size_t i = 0; i < record.data.size(); ++i)
          EXPECT_EQ(eeprom.at(record.address + i), record.data[i]) << record.address + i;
      }
      continue;
    }
    std::vector<unsigned char> sent;
    for (const ControlRecord& r : host->Xu(uvcrequest::kSetCur, cameraid::kAitCustomUnit, 3))
      sent.insert(sent.end(), r.data.begin(), r.data.end());
    const std::size_t offset = c.kind == Kind::Ble ? 16 : 0;
    ASSERT_GE(sent.size(), c.checked.size() - offset);
    sent.resize(c.checked.size() - offset);
    EXPECT_EQ(sent, std::vector<unsigned char>(c.checked.begin() + offset, c.checked.end()));
  }
}

// Samples the task's progress each time it waits.
class SamplingClock : public util::ManualClock {
 public:
  void SleepFor(std::chrono::milliseconds duration) override {
    if (task != nullptr) samples.push_back(task->GetUpdateProgress());
    util::ManualClock::SleepFor(duration);
  }
  const IUpdateTask* task = nullptr;
  std::vector<int> samples;
};

// Ten steps of one second, each adding up to 20 to the progress, and not one write.
TEST_F(CameraTaskTest, DryRunWritesNothing) {
  struct Case {
    Kind kind;
    std::vector<int> samples;  // the progress at each wait
  };
  const Case cases[] = {
      // The firmware tasks stand at 1 once they hold the image.
      {Kind::Video, {1, 21, 41, 61, 81, 100, 100, 100, 100, 100}},
      {Kind::Eeprom, {0, 20, 40, 60, 80, 100, 100, 100, 100, 100}},
      {Kind::Ble, {1, 21, 41, 61, 81, 100, 100, 100, 100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(IdOf(c.kind));
    auto sampling = std::make_shared<SamplingClock>();
    util::ScopedClock scoped(sampling);
    LoadCamera();
    auto task = Task(c.kind);
    ASSERT_TRUE(task->SetProperty(TaskPropertyId::DryRunMode, {true, {}}));
    sampling->task = task.get();
    host->ClearRequests();
    EXPECT_TRUE(Update(*task));
    EXPECT_EQ(sampling->samples, c.samples);
    EXPECT_EQ(sampling->Slept(), 10s);
    EXPECT_TRUE(Writes().empty());
  }
}

}  // namespace
}  // namespace zentrova::fwupdate::backend
