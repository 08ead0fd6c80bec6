// The download channel (start, 32-byte pieces, finalize, status polls), the reboot that applies
// what was staged, and every fault of a camera entry.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/Sha256.h"
#include "platform/virtual/ScenarioFile.h"
#include "tests/platform/virtual/CameraRequests.h"

namespace zentrova::platform::virtualbus {
namespace {

using namespace cameratest;

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A main firmware image: signature, marker, filler; `size` need not be a multiple of 32.
std::vector<std::uint8_t> VideoImage(const std::string& version, std::size_t size = 1000,
                                     const std::string& signature = "AIT842") {
  // The text is copied over the start of the filler, so `size` must be at least 24 plus the length
  // of the version, or the copy would run past the end. The smallest image here with a full
  // version, "2.3.159" in 40 bytes, needs 31 of them.
  std::vector<std::uint8_t> image(size, 0x5A);
  const auto head = Bytes(signature + "....VERSIONMAGIC<" + version + ">");
  std::copy(head.begin(), head.end(), image.begin());
  return image;
}

std::vector<std::uint8_t> Padded(std::vector<std::uint8_t> bytes) {
  // Rounds up to whole 32-byte pieces with zeros, which gives the tests the bytes they expect the
  // camera to have hashed: 1000 becomes 1024, 40 becomes 64, and an exact multiple stays as it is.
  bytes.resize((bytes.size() + 31) / 32 * 32, 0);
  return bytes;
}

std::uint8_t Poll(VirtualCamera& camera) {
  const auto reply = Status(camera);
  EXPECT_EQ(reply.result, usbresult::kSuccess);
  // An empty reply must not be indexed. 0xEE differs from the 0x00, 0x01 and 0x82 that the tests
  // expect, so it cannot pass for a real status.
  return reply.bytes.empty() ? 0xEE : reply.bytes[0];
}

std::vector<std::uint8_t> FirmwareVersion(VirtualCamera& camera) {
  // The four bytes hold the minor number, the major number and then the third number with its low
  // byte first. 2.3.300 reads as 3, 2, 0x2C, 0x01, because 300 is 0x012C.
  return Get(camera, kGetCur, kDeviceInfo, 1, 4).bytes;
}

TEST(VirtualCameraDownload, VideoImageIsStagedByFinalizeAndAppliedByTheReboot) {
  auto camera = CameraFrom(R"({"id": "c", "video": "2.2.100",
      "faults": {"finalize": {"video": {"busyPolls": 2, "result": "done"}}}})");
  std::vector<CameraChange> changes;
  camera->SetChangeHandler([&](CameraChange change) { changes.push_back(change); });
  const auto image = VideoImage("2.3.300", 1000);

  ASSERT_EQ(Mmp(*camera, kStartVideo), usbresult::kSuccess);
  EXPECT_EQ(Poll(*camera), 0x00) << "start accepted";
  EXPECT_EQ(SendPayload(*camera, image), 32u);  // 1000 bytes: 31 full pieces and one padded
  ASSERT_EQ(Mmp(*camera, kFinalizeVideo), usbresult::kSuccess);
  EXPECT_EQ(Poll(*camera), 0x01);
  EXPECT_EQ(Poll(*camera), 0x01);
  EXPECT_EQ(Poll(*camera), 0x00) << "done after the busy polls";
  EXPECT_EQ(Poll(*camera), 0x00) << "done stays done";

  // The camera receives nothing but 32-byte pieces and cannot tell padding from image, so both the
  // count and the hash cover the 24 zeros added to the 1000 bytes.
  const auto state = camera->State();
  ASSERT_TRUE(state.lastDownload.has_value());
  EXPECT_EQ(state.lastDownload->channel, Channel::Video);
  EXPECT_EQ(state.lastDownload->bytes, 1024u) << "padding included";
  EXPECT_EQ(state.lastDownload->sha256, util::Sha256::Hex(Padded(image)));
  EXPECT_EQ(FirmwareVersion(*camera), (std::vector<std::uint8_t>{2, 2, 100, 0}))
      << "staged, not running before the reboot";

  // Taken before the reboot, because the checks at the end address the old instance and its
  // successor by number.
  const std::uint64_t before = camera->Instance();
  ASSERT_EQ(Reboot(*camera), usbresult::kSuccess);
  // Comparing the whole list also proves that start, data and finalize reported no change, and
  // that the reboot is reported once, without a separate Left.
  EXPECT_EQ(changes, std::vector<CameraChange>{CameraChange::Rebooted});
  EXPECT_EQ(camera->Instance(), before + 1);
  EXPECT_EQ(FirmwareVersion(*camera), (std::vector<std::uint8_t>{3, 2, 0x2C, 0x01}));
  EXPECT_EQ(camera->State().video, (VideoVersion{2, 3, 300}));

  // Handles of the old instance are gone; the camera answers its new one.
  std::uint8_t buffer[4];
  std::uint16_t transferred = 0;
  // The same read is sent to both instances, so the instance number alone decides the result. The
  // selector, 1, sits in the high byte of the value field, and the length matches the buffer.
  const ControlSetup read{0xA1, kGetCur, 1 << 8, WIndex(kDeviceInfo), 4};
  EXPECT_EQ(camera->HandleControlFor(before, read, buffer, transferred), usbresult::kNoDevice);
  EXPECT_EQ(camera->HandleControlFor(before + 1, read, buffer, transferred), usbresult::kSuccess);
}

TEST(VirtualCameraDownload, BleImageCarriesItsVersionInThePayload) {
  auto camera = CameraFrom(R"({"id": "c", "ble": "3.7", "video": "2.2.100"})");
  const auto payload = Bytes("....VERSIONMAGIC<3.8>....");  // no signature: none is checked
  ASSERT_EQ(Mmp(*camera, kStartBle), usbresult::kSuccess);
  EXPECT_EQ(Poll(*camera), 0x00);
  // The payload is 25 bytes long, so it fits in one padded piece.
  EXPECT_EQ(SendPayload(*camera, payload), 1u);
  ASSERT_EQ(Mmp(*camera, kFinalizeBle), usbresult::kSuccess);
  EXPECT_EQ(Poll(*camera), 0x00);
  EXPECT_EQ(camera->State().lastDownload->channel, Channel::Ble);
  ASSERT_EQ(Reboot(*camera), usbresult::kSuccess);
  // Unlike the main firmware version, this one is read with the major number first.
  EXPECT_EQ(Get(*camera, kGetCur, kDeviceInfo, 12, 3).bytes, (std::vector<std::uint8_t>{3, 8, 0}));
  EXPECT_EQ(camera->State().video, (VideoVersion{2, 2, 100})) << "main firmware untouched";
}

// Runs one full download per case on a new camera and checks the status bytes after finalize, then
// the version that runs after a reboot. A download that failed or never finished must leave the
// old version in place.
TEST(VirtualCameraDownload, FinalizeOutcomes) {
  struct Case {
    const char* name;
    const char* faults;
    std::vector<std::uint8_t> image;
    std::vector<std::uint8_t> polls;  // expected status bytes, in order
    VideoVersion afterReboot;
  };
  const VideoVersion old{2, 2, 100};
  // The signature is compared in full: "AIT843" fails on its last character, and "AIT84" fails
  // because padding puts a zero where the "2" belongs. The version plays no part in acceptance:
  // without a marker, or with "2.3" instead of three numbers, finalize still reports 0x00 and the
  // camera then runs 0.0.0. A failure stays at 0x82 on further polls. Seventy busy polls stand for
  // a finalize that never ends.
  const std::vector<Case> cases = {
      {"done at once", R"({})", VideoImage("2.3.1"), {0x00}, {2, 3, 1}},
      {"fail after busy polls",
       R"({"finalize": {"video": {"busyPolls": 1, "result": "fail"}}})",
       VideoImage("2.3.1"),
       {0x01, 0x82, 0x82},
       old},
      {"never finishes", R"({"finalize": {"video": {"busyPolls": 0, "result": "never"}}})",
       VideoImage("2.3.1"), std::vector<std::uint8_t>(70, 0x01), old},
      {"not an AIT image", R"({})", VideoImage("2.3.1", 1000, "AIT843"), {0x82}, old},
      {"image of five bytes", R"({})", Bytes("AIT84"), {0x82}, old},
      {"signature only, no marker", R"({})", Bytes("AIT842"), {0x00}, {0, 0, 0}},
      {"unparsable marker", R"({})", VideoImage("2.3", 64), {0x00}, {0, 0, 0}},
      {"the other channel's faults do not apply",
       R"({"finalize": {"ble": {"result": "fail"}}})",
       VideoImage("2.3.1"),
       {0x00},
       {2, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fault text is pasted into the entry as it stands, so each case must supply a complete
    // JSON object, even when it is empty.
    auto camera =
        CameraFrom(std::string(R"({"id": "c", "video": "2.2.100", "faults": )") + c.faults + "}");
    Mmp(*camera, kStartVideo);
    SendPayload(*camera, c.image);
    Mmp(*camera, kFinalizeVideo);
    std::vector<std::uint8_t> polls;
    // Polls exactly as often as the case lists, so the reboot comes right after the last expected
    // status. In the case that never finishes, it therefore hits a camera that is still busy.
    for (std::size_t i = 0; i < c.polls.size(); ++i) polls.push_back(Poll(*camera));
    EXPECT_EQ(polls, c.polls);
    Reboot(*camera);
    EXPECT_EQ(camera->State().video, c.afterReboot);
  }
}

TEST(VirtualCameraDownload, CommandsOutOfOrderFail) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::uint8_t>> commands;
    std::uint8_t status;
  };
  // The commands themselves succeed at the transfer level, and the wrong order shows up in the
  // next status poll. A new start clears an earlier failure, so the last case ends at 0x00.
  const std::vector<Case> cases = {
      {"finalize without a start", {kFinalizeVideo}, 0x82},
      {"finalize of the other channel", {kStartVideo, kFinalizeBle}, 0x82},
      {"restart after a failure", {kFinalizeVideo, kStartVideo}, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto camera = CameraFrom(R"({"id": "c"})");
    for (const auto& command : c.commands) EXPECT_EQ(Mmp(*camera, command), usbresult::kSuccess);
    EXPECT_EQ(Poll(*camera), c.status);
  }
  // A new camera guarantees that no start is pending. The three requests below are refused in the
  // transfer itself, unlike the misplaced commands above.
  auto camera = CameraFrom(R"({"id": "c"})");
  const std::uint8_t piece[32] = {};
  EXPECT_EQ(Chunk(*camera, piece), usbresult::kPipeStalled) << "data before a start";
  EXPECT_EQ(Mmp(*camera, {1, 7, 0, 0, 0, 0, 0, 0}), usbresult::kPipeStalled) << "unknown command";
  EXPECT_EQ(Set(*camera, kPeripheral, 17, {2, 0, 0, 0}).result, usbresult::kPipeStalled)
      << "reboot needs 01 00 00 00";
}

TEST(VirtualCameraFaults, RejectStartRefusesThatChannelOnly) {
  auto camera = CameraFrom(R"({"id": "c", "faults": {"rejectStart": ["video"]}})");
  ASSERT_EQ(Mmp(*camera, kStartVideo), usbresult::kSuccess);
  // The start command is accepted as a transfer and the refusal appears in the status byte. The
  // test asks for any value but 0x00, so the exact code is left open.
  EXPECT_NE(Poll(*camera), 0x00);
  // The same piece is refused now and accepted after the BLE start below, which shows that the
  // open channel decides and not the content.
  const std::uint8_t piece[32] = {'A', 'I', 'T', '8', '4', '2'};
  EXPECT_EQ(Chunk(*camera, piece), usbresult::kPipeStalled) << "a rejected start opens nothing";
  ASSERT_EQ(Mmp(*camera, kStartBle), usbresult::kSuccess);
  EXPECT_EQ(Poll(*camera), 0x00);
  EXPECT_EQ(Chunk(*camera, piece), usbresult::kSuccess);
}

TEST(VirtualCameraFaults, StatusReadFailuresStallThatManyReadsAfterEachFinalize) {
  auto camera = CameraFrom(R"({"id": "c", "faults": {"statusReadFailures": 2,
      "finalize": {"ble": {"busyPolls": 1}}}})");
  Mmp(*camera, kStartBle);
  EXPECT_EQ(Status(*camera).result, usbresult::kSuccess) << "reads after a start are not affected";
  SendPayload(*camera, Bytes("VERSIONMAGIC<3.9>"));
  Mmp(*camera, kFinalizeBle);
  EXPECT_EQ(Status(*camera).result, usbresult::kPipeStalled);
  EXPECT_EQ(Status(*camera).result, usbresult::kPipeStalled);
  // After the two stalled reads the single busy poll is still due, so five reads have been made by
  // the time the status is 0x00.
  EXPECT_EQ(Poll(*camera), 0x01) << "failed reads do not use up busy polls";
  EXPECT_EQ(Poll(*camera), 0x00);
  // A second download fails its first reads again.
  Mmp(*camera, kStartBle);
  SendPayload(*camera, Bytes("VERSIONMAGIC<3.9>"));
  Mmp(*camera, kFinalizeBle);
  EXPECT_EQ(Status(*camera).result, usbresult::kPipeStalled);
  // Stalled reads count too: one after the first start, two stalled, one busy, one done, and one
  // stalled after the second finalize.
  EXPECT_EQ(camera->Counters().statusReads, 6u);
}

TEST(VirtualCameraFaults, UnplugAfterChunksLeavesTheBusUntilAttached) {
  auto camera = CameraFrom(R"({"id": "c", "faults": {"unplugAfterChunks": 3}})");
  std::vector<CameraChange> changes;
  camera->SetChangeHandler([&](CameraChange change) { changes.push_back(change); });
  Mmp(*camera, kStartVideo);
  const std::uint8_t piece[32] = {};
  EXPECT_EQ(Chunk(*camera, piece), usbresult::kSuccess);
  EXPECT_EQ(Chunk(*camera, piece), usbresult::kSuccess);
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(Chunk(*camera, piece), usbresult::kSuccess) << "the third write still lands";
  // The change is reported during the third write, which itself still returns success. A caller
  // therefore learns of the unplug from the handler or from its next request.
  EXPECT_EQ(changes, std::vector<CameraChange>{CameraChange::Left});
  EXPECT_FALSE(camera->Present());
  EXPECT_EQ(Chunk(*camera, piece), usbresult::kNoDevice);
  // A standard device descriptor read, sent to show that the device as a whole is gone and not
  // just its download channel.
  EXPECT_EQ(Send(*camera, {0x80, 6, 0x0100, 0, 18}).result, usbresult::kNoDevice);
  // The fourth write was refused with no device and is not counted.
  EXPECT_EQ(camera->Counters().chunks, 3u);

  const std::uint64_t before = camera->Instance();
  camera->Attach();
  EXPECT_TRUE(camera->Present());
  // Plugging in creates a new instance just as a reboot does, so handles from before the unplug
  // stay invalid.
  EXPECT_EQ(camera->Instance(), before + 1);
  EXPECT_EQ(Chunk(*camera, piece), usbresult::kPipeStalled) << "the download did not survive";
  Mmp(*camera, kStartVideo);
  // Five writes go past the limit of three again without a second unplug. The single entry in the
  // change list also shows that Attach reports nothing to the handler.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Chunk(*camera, piece), usbresult::kSuccess) << i;
  EXPECT_EQ(changes.size(), 1u) << "an unplug happens once";
}

TEST(VirtualCameraFaults, ARebootThatKeepsTheFirmwareOrStaysAway) {
  struct Case {
    const char* faults;
    std::vector<CameraChange> changes;
    bool present;
    VideoVersion video;
  };
  const Case cases[] = {
      {R"({"rebootKeepsFirmware": true})", {CameraChange::Rebooted}, true, {2, 2, 100}},
      {R"({"staysAwayAfterReboot": true})", {CameraChange::Left}, false, {9, 9, 9}},
      {R"({"rebootKeepsFirmware": true, "staysAwayAfterReboot": true})",
       {CameraChange::Left},
       false,
       {2, 2, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    auto camera =
        CameraFrom(std::string(R"({"id": "c", "video": "2.2.100", "faults": )") + c.faults + "}");
    std::vector<CameraChange> changes;
    camera->SetChangeHandler([&](CameraChange change) { changes.push_back(change); });
    Mmp(*camera, kStartVideo);
    SendPayload(*camera, VideoImage("9.9.9"));
    Mmp(*camera, kFinalizeVideo);
    EXPECT_EQ(Poll(*camera), 0x00);
    EXPECT_EQ(Reboot(*camera), usbresult::kSuccess);  // the camera takes the reboot
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(camera->Present(), c.present);
    EXPECT_EQ(camera->State().video, c.video);
    EXPECT_EQ(camera->Counters().reboots, 1u);
    if (!c.present) {
      EXPECT_EQ(Send(*camera, {0x80, 6, 0x0100, 0, 18}).result, usbresult::kNoDevice);
      camera->Attach();  // plugged in again by hand
      EXPECT_EQ(camera->State().video, c.video);
    }
  }
}

TEST(VirtualCameraFaults, RebootFailsStallsAndAppliesNothing) {
  auto camera = CameraFrom(R"({"id": "c", "video": "2.2.100", "faults": {"rebootFails": true}})");
  bool changed = false;
  camera->SetChangeHandler([&](CameraChange) { changed = true; });
  Mmp(*camera, kStartVideo);
  SendPayload(*camera, VideoImage("9.9.9"));
  Mmp(*camera, kFinalizeVideo);
  // The image is properly staged, so the unchanged version below is due to the refused reboot. The
  // instance must stay the same too, which keeps open handles usable.
  EXPECT_EQ(Poll(*camera), 0x00);
  const std::uint64_t before = camera->Instance();
  EXPECT_EQ(Reboot(*camera), usbresult::kPipeStalled);
  EXPECT_EQ(camera->Instance(), before);
  EXPECT_EQ(camera->State().video, (VideoVersion{2, 2, 100}));
  EXPECT_FALSE(changed);
}

TEST(VirtualCameraState, ScenarioWritesTheFlashFieldsBackAndKeepsTheRest) {
  const char* entryText = R"({"id": "c", "kind": "camera", "parent": "hub", "note": "kept",
      "video": "2.2.100", "ble": "3.7", "eeprom": {"version": "1.4"},
      "faults": {"rebootFails": false}})";
  auto camera = CameraFrom(entryText);
  const FlashSync loaded{camera->State(), camera->State()};
  nlohmann::json untouched = nlohmann::json::parse(entryText);
  ScenarioFile::MergeCamera(camera->State(), loaded, untouched);
  EXPECT_EQ(untouched, nlohmann::json::parse(entryText)) << "nothing changed, nothing written";
  EXPECT_FALSE(untouched.contains("eepromBytes")) << "an unchanged EEPROM stays described";
  EXPECT_FALSE(untouched.contains("lastDownload"));

  Mmp(*camera, kStartVideo);
  SendPayload(*camera, VideoImage("2.3.159", 40));
  Mmp(*camera, kFinalizeVideo);
  Poll(*camera);
  Reboot(*camera);
  Set(*camera, kTestDebug, 3, {0x21, 0x01});
  Set(*camera, kTestDebug, 4, {0xAA});

  nlohmann::json entry = nlohmann::json::parse(entryText);
  ScenarioFile::MergeCamera(camera->State(), loaded, entry);
  EXPECT_EQ(entry["video"], "2.3.159");
  EXPECT_EQ(entry["ble"], "3.7");
  EXPECT_EQ(entry["note"], "kept");
  EXPECT_EQ(entry["parent"], "hub");
  EXPECT_EQ(entry["faults"], nlohmann::json::parse(R"({"rebootFails": false})"));
  EXPECT_EQ(entry["lastDownload"]["channel"], "video");
  EXPECT_EQ(entry["lastDownload"]["bytes"], 64);
  EXPECT_EQ(entry["lastDownload"]["sha256"], util::Sha256::Hex(Padded(VideoImage("2.3.159", 40))));
  ASSERT_TRUE(entry["eepromBytes"].is_string());
  const std::string hex = entry["eepromBytes"];
  EXPECT_EQ(hex.size(), 0x400u);
  EXPECT_EQ(hex.substr(0x121 * 2, 2), "aa");
  EXPECT_EQ(hex.substr(0, 4), "aa55");

  // What was written reads back as the same camera.
  auto again = CameraFrom(entry.dump());
  EXPECT_EQ(again->State().video, (VideoVersion{2, 3, 159}));
  EXPECT_EQ(again->State().eeprom, camera->State().eeprom);
}

}  // namespace
}  // namespace zentrova::platform::virtualbus
