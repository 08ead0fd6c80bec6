// The recording host over the virtual bus, the format read back, and the replay host answering
// from recordings: in order, with the poll rule, and with one line where the program differs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/UsbConstants.h"
#include "platform/recording/Recording.h"
#include "platform/recording/RecordingHost.h"
#include "platform/recording/ReplayHost.h"
#include "platform/virtual/VirtualBus.h"
#include "tests/support/TempDir.h"

namespace zentrova::platform::recording {
namespace {

namespace uvc = usb::uvc;
using Bytes = std::vector<std::uint8_t>;

// Runs one scripted USB conversation against a virtual camera through RecordingHost, reads the
// saved file back, and feeds it to ReplayHost to compare answers and result codes. Converse is the
// shared script: Recorded plays it over the virtual bus, and the replay tests play it again with
// the same, altered, extra or missing pieces. The poll, watch and printer tests build a Recording
// by hand instead, so event order and times are exact. The remaining tests cover files the reader
// must refuse, targets a save must not touch, and masked serials.
constexpr const char* kDeviceInfoGuid = "69678ee4-410f-40db-a850-7420d7d8240e";
constexpr const char* kAitCustomGuid = "23e49ed0-1178-4f31-ae52-d2fb8a8d3b48";
constexpr std::uint8_t kDeviceInfoUnit = 8;
constexpr std::uint8_t kAitUnit = 3;

// Binary mode keeps the bytes exact for comparisons with PrintRecording. A file that cannot be
// opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Changes a copy in memory, so the bundled scenario file stays as it is. If that file is missing,
// ReadFile returns "" and the parse throws, which fails the test that asked.
std::string SampleScenario() {
  nlohmann::json scenario =
      nlohmann::json::parse(ReadFile(std::string(ZOVA_BUILD_BUNDLE_DIR) + "/virtual-camera.json"));
  scenario["timeScale"] = 0;
  return scenario.dump();
}

// The selector goes in the high byte of wValue and the unit in the high byte of wIndex, whose low
// byte stays 0 for the interface. Selector 4 on unit 3 gives wValue 0x0400 and wIndex 0x0300. A
// query other than SET_CUR is sent as a device-to-host request.
ControlSetup Request(std::uint8_t query, std::uint8_t unit, std::uint8_t selector,
                     std::uint16_t length) {
  ControlSetup setup;
  setup.bmRequestType = query == uvc::kSetCur ? usb::kClassInterfaceOut : usb::kClassInterfaceIn;
  setup.bRequest = query;
  setup.wValue = static_cast<std::uint16_t>(selector << 8);
  setup.wIndex = static_cast<std::uint16_t>(unit << 8);
  setup.wLength = length;
  return setup;
}

// Uses `data` in both directions. It is first resized to wLength, so a shorter payload is padded
// with zeros and a longer one is cut; after a read it has wLength bytes whatever the result was.
// The transferred count is dropped, so a caller judges by the result code.
std::uint32_t Send(IUsbDevice& device, const ControlSetup& setup, Bytes& data) {
  data.resize(setup.wLength);
  std::uint16_t transferred = 0;
  return device.ControlRequest(setup, data.data(), transferred);
}

// The pointer refers into the caller's vector and is good only while that vector lives; null means
// no device has this product id.
const UsbDeviceInfo* CameraOf(const std::vector<UsbDeviceInfo>& devices) {
  for (const UsbDeviceInfo& info : devices) {
    if (info.productId == 0x0881) return &info;
  }
  return nullptr;
}

// Sent to selector 4 of unit 3 ahead of the pieces. Its eight bytes match the length Converse asks
// for, so Send's resize leaves it whole.
const Bytes kStartVideo = {0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};

// 32 bytes is the wLength used for selector 3. Different fills give pieces with different digests,
// so a swapped or changed piece shows.
Bytes Piece(std::uint8_t fill) { return Bytes(32, fill); }

// What the device layer does at the start of an update, in small: versions, a download of
// three pieces. Returns the answers it got, to compare with a replay.
std::vector<Bytes> Converse(IUsbHost& host, std::vector<std::uint32_t>& results,
                            const std::vector<Bytes>& pieces) {
  std::vector<Bytes> answers;
  // Kept in a named variable because `camera` points into it until Open has been called.
  const std::vector<UsbDeviceInfo> devices = host.Enumerate();
  const UsbDeviceInfo* camera = CameraOf(devices);
  if (camera == nullptr) return answers;
  std::uint32_t error = 0;
  std::unique_ptr<IUsbDevice> device = host.Open(*camera, error);
  if (!device) return answers;
  std::uint8_t number = 0xFF;
  // The order of `results` is relied on by the tests: 0 is the interface, 1 the length read, 2 the
  // version read, 3 the start command, and the pieces follow from 4.
  results.push_back(device->OpenInterface(usb::kClassVideo, uvc::kSubClassVideoControl, number));
  Bytes data;
  results.push_back(Send(*device, Request(uvc::kGetLen, kDeviceInfoUnit, 1, 2), data));
  answers.push_back(data);
  results.push_back(Send(*device, Request(uvc::kGetCur, kDeviceInfoUnit, 1, 4), data));
  answers.push_back(data);
  data = kStartVideo;
  results.push_back(Send(*device, Request(uvc::kSetCur, kAitUnit, 4, 8), data));
  // Each piece is copied, since Send takes a buffer it may resize and the device may write to.
  for (Bytes piece : pieces)
    results.push_back(Send(*device, Request(uvc::kSetCur, kAitUnit, 3, 32), piece));
  return answers;
}

// Names are looked up by unit GUID and selector, not by unit number. Only two controls get a name
// here: the version read and the piece transfer, the two whose names the first test checks.
RecordingOptions Options(const std::string& path) {
  RecordingOptions options;
  options.path = path;
  options.origin = {"zova-fwupdate test", "test-kernel", "virtual"};
  options.naming.units = {{kDeviceInfoGuid, "ZENTROVA_DEVICE_INFO"},
                          {kAitCustomGuid, "AIT_CUSTOM"}};
  options.naming.controls = {{kDeviceInfoGuid, 1, "IXU_FIRMWARE_VERSION"},
                             {kAitCustomGuid, 3, "AITXU_SET_FW_DATA"}};
  return options;
}

class RecordingTest : public ::testing::Test {
 protected:
  // Each call builds a fresh bus, so no camera state passes from one recording to the next.
  std::shared_ptr<virtualbus::VirtualBus> Bus() {
    std::string error;
    auto bus = virtualbus::VirtualBus::FromText(SampleScenario(), error);
    EXPECT_NE(bus, nullptr) << error;
    return bus;
  }
  // A recording of Converse over the virtual bus, as its file reads back.
  Recording Recorded(const std::vector<Bytes>& sent, std::vector<Bytes>& answers,
                     std::vector<std::uint32_t>& results) {
    // The host is saved explicitly and the result is taken from the file, so a test that uses it
    // covers the printer and the reader as well as the recorder.
    RecordingHost host(Bus(), Options(file));
    answers = Converse(host, results, sent);
    EXPECT_EQ(host.Save(), "");
    std::string error;
    std::optional<Recording> read = ReadRecording(file, error);
    EXPECT_TRUE(read.has_value()) << error;
    // ASSERT macros need a function returning void, so a failed read is reported by the EXPECT
    // above and an empty recording is handed back.
    return read.value_or(Recording{});
  }

  // Must stay declared before `file`, whose initializer calls it; members are initialized in
  // declaration order.
  testing::TempDir dir{"recording"};
  std::string file = dir.Path("run.json");
  const std::vector<Bytes> pieces = {Piece(0x11), Piece(0x22), Piece(0x33)};
};

TEST_F(RecordingTest, WritesEveryRequestInOrderWithUvcNamesAndPiecesAsDigests) {
  std::vector<Bytes> answers;
  std::vector<std::uint32_t> results;
  const Recording recording = Recorded(pieces, answers, results);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1], (Bytes{2, 2, 100, 0}));  // the sample camera's 2.2.100

  std::vector<Op> ops;
  for (const Event& event : recording.events) ops.push_back(event.op);
  // The three Control events are the length read, the version read and the start command. The
  // three piece transfers that follow are folded into a single Pieces event, so nine recorded
  // calls give seven events.
  EXPECT_EQ(ops, (std::vector<Op>{Op::Enumerate, Op::Open, Op::Interface, Op::Control, Op::Control,
                                  Op::Control, Op::Pieces}));
  // Index 4 is the version read: enumerate, open, interface and the length read come before it.
  const Event& version = recording.events[4];
  EXPECT_EQ(version.control.controlName, "IXU_FIRMWARE_VERSION");
  EXPECT_EQ(version.control.unitName, "ZENTROVA_DEVICE_INFO");
  EXPECT_EQ(version.control.received, (Bytes{2, 2, 100, 0}));
  // One run stands for 3 pieces of 32 bytes, 96 in total. It has one SHA-256 over the pieces
  // joined in order and a separate digest for each, which lets a replay tell which piece differs.
  const PieceRun& run = recording.events[6].run;
  EXPECT_EQ(run.count, 3u);
  EXPECT_EQ(run.bytes, 96u);
  EXPECT_EQ(run.controlName, "AITXU_SET_FW_DATA");
  Bytes all;
  for (const Bytes& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  EXPECT_EQ(run.sha256, Sha256Of(all.data(), all.size()));
  EXPECT_EQ(run.pieces[1], PieceDigest(pieces[1].data(), 32));
  EXPECT_EQ(recording.origin.kernel, "test-kernel");

  // The download's bytes are not in the file, only their digests.
  const std::string text = ReadFile(file);
  // The first piece would show as 64 digits "1" if its payload had been written out.
  EXPECT_EQ(text.find(Hex(pieces[0])), std::string::npos);
  EXPECT_NE(text.find("\"query\":\"GET_CUR\",\"unit\":8"), std::string::npos) << text;
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // Masking with 0777 leaves only the permission bits: read and write for the owner, nothing for
  // group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // What the file says is what the host recorded.
  EXPECT_EQ(PrintRecording(recording), text);
}

TEST_F(RecordingTest, RecordsARefusalWithItsResult) {
  RecordingHost host(Bus(), Options(file));
  // Copies the device out while the temporary vector from Enumerate is still alive; keeping the
  // pointer would leave it dangling after this statement.
  const UsbDeviceInfo camera = *CameraOf(host.Enumerate());
  std::uint32_t error = 0;
  auto device = host.Open(camera, error);
  ASSERT_NE(device, nullptr);
  std::uint8_t number = 0;
  ASSERT_EQ(device->OpenInterface(usb::kClassVideo, uvc::kSubClassVideoControl, number), 0u);
  // Firmware data outside a download: the camera stalls it.
  Bytes piece = Piece(0x44);
  EXPECT_EQ(Send(*device, Request(uvc::kSetCur, kAitUnit, 3, 32), piece), usbresult::kPipeStalled);
  // Takes the events from the host directly, with no save. A lone refused transfer is an ordinary
  // Control event, not a piece run, and holds the payload's SHA-256.
  const Recording recording = host.Snapshot();
  ASSERT_EQ(recording.events.back().op, Op::Control);
  EXPECT_EQ(recording.events.back().control.result, usbresult::kPipeStalled);
  EXPECT_EQ(recording.events.back().control.sentSha256, Sha256Of(piece.data(), 32));
}

TEST_F(RecordingTest, ReplayAnswersAsTheCameraDidWithoutOne) {
  std::vector<Bytes> answers;
  std::vector<std::uint32_t> results;
  Recording recording = Recorded(pieces, answers, results);
  ReplayHost replay(std::move(recording), "run.json");
  std::vector<std::uint32_t> replayedResults;
  // The same script must give the same bytes and the same result codes. The empty Finish
  // afterwards adds that no recorded event was left over.
  EXPECT_EQ(Converse(replay, replayedResults, pieces), answers);
  EXPECT_EQ(replayedResults, results);
  EXPECT_EQ(replay.Finish(), "");
}

TEST_F(RecordingTest, ADifferentPieceDivergesThereNamingBothDigests) {
  std::vector<Bytes> answers;
  std::vector<std::uint32_t> results;
  ReplayHost replay(Recorded(pieces, answers, results), "run.json");
  std::vector<Bytes> other = pieces;
  // Flips one bit in the eighth byte of the second piece, 0x22 to 0x23. The first piece still
  // matches, so the divergence falls inside the run and not at its start.
  other[1][7] ^= 1;
  std::vector<std::uint32_t> replayed;
  Converse(replay, replayed, other);
  ASSERT_EQ(replayed.size(), results.size());
  // Index 4 is the first piece, accepted as recorded; index 5 is the altered one. The third piece
  // is the same as in the recording and still fails, because a replay does not resume after it has
  // diverged.
  EXPECT_EQ(replayed[4], usbresult::kSuccess);
  EXPECT_EQ(replayed[5], usbresult::kNotResponding);
  EXPECT_EQ(replayed[6], usbresult::kNotResponding) << "the replay ends at the divergence";
  const std::string line = replay.Divergence();
  // Events and pieces are counted from 1 in messages: `events[6]` is event 7, and `other[1]` is
  // piece 2.
  EXPECT_NE(line.find("diverged at event 7, piece 2 of 3"), std::string::npos) << line;
  // The two sides are named by different digests: the SHA-256 of the bytes the program sent, and
  // the recorded PieceDigest as 16 hex digits without the first two characters of HexNumber's
  // text.
  EXPECT_NE(line.find(Hex(Sha256Of(other[1].data(), 32).data(), 32)), std::string::npos) << line;
  EXPECT_NE(line.find(HexNumber(PieceDigest(pieces[1].data(), 32), 16).substr(2)),
            std::string::npos)
      << line;
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(replay.Finish(), line);
}

TEST_F(RecordingTest, ARecordingThatEndsFirstOrARunThatEndsFirstIsSaid) {
  std::vector<Bytes> answers;
  std::vector<std::uint32_t> results;
  const Recording recording = Recorded(pieces, answers, results);
  {
    // The program asks one piece more than the recording holds.
    ReplayHost replay(recording, "run.json");
    // Four pieces against a run of three: the first three match and use up event 7, and the fourth
    // finds nothing left to answer it.
    std::vector<Bytes> more = pieces;
    more.push_back(Piece(0x55));
    std::vector<std::uint32_t> replayed;
    Converse(replay, replayed, more);
    EXPECT_EQ(replayed.back(), usbresult::kNotResponding);
    EXPECT_NE(replay.Divergence().find("ended: the recording has no event after event 7"),
              std::string::npos)
        << replay.Divergence();
  }
  {
    // The program stops one piece short.
    ReplayHost replay(recording, "run.json");
    std::vector<std::uint32_t> replayed;
    // Two of the three pieces match, so there is no divergence while the program runs. Only Finish
    // can tell that event 7 was left incomplete, which is why a caller must call it at the end.
    Converse(replay, replayed, {pieces[0], pieces[1]});
    EXPECT_EQ(replay.Divergence(), "");
    EXPECT_NE(replay.Finish().find("ended early: the run ended before event 7 of 7"),
              std::string::npos);
  }
}

// A hand-made recording of a finalize: `polls` status reads, the last one "done", with
// `insert` (if any) in the middle, then the reboot.
Recording FinalizeRecording(int polls, bool insertOther) {
  Recording recording;
  recording.devices.push_back({});
  // PollThenReboot opens a device with this same instance id and product id; the two must be
  // changed together.
  recording.devices[0].info.instanceId = "cam";
  recording.devices[0].info.productId = 0x0881;
  Event open;
  open.op = Op::Open;
  open.handle = 1;
  recording.events.push_back(open);
  for (int i = 0; i < polls; ++i) {
    // With 9 polls the index is 4, so four polls come before the other request. Counting from 1,
    // the open is event 1, polls are 2 to 5, the other request is 6, polls go on as 7 to 11, and
    // the reboot is 12.
    if (insertOther && i == polls / 2) {
      Event other;
      other.op = Op::Control;
      other.handle = 1;
      other.control.setup = Request(uvc::kGetCur, kDeviceInfoUnit, 1, 4);
      other.control.received = {2, 3, 159, 0};
      other.control.transferred = 4;
      recording.events.push_back(other);
    }
    Event poll;
    poll.op = Op::Control;
    poll.handle = 1;
    poll.control.setup = Request(uvc::kGetCur, kAitUnit, 5, 1);
    // Nine polls give eight answers of 0x01 and a last one of 0x00.
    poll.control.received = {static_cast<std::uint8_t>(i + 1 < polls ? 0x01 : 0x00)};
    poll.control.transferred = 1;
    recording.events.push_back(poll);
  }
  Event reboot;
  reboot.op = Op::Control;
  reboot.handle = 1;
  reboot.control.setup = Request(uvc::kSetCur, 6, 17, 4);
  reboot.control.sent = {1, 0, 0, 0};
  reboot.control.transferred = 4;
  recording.events.push_back(reboot);
  // Through the text, as a replay reads it.
  std::string error;
  // Printing and parsing first means that the replay tests work on what the format can hold, not
  // on fields that exist only in memory.
  std::optional<Recording> read = ParseRecording(PrintRecording(recording), "finalize.json", error);
  EXPECT_TRUE(read.has_value()) << error;
  return read.value_or(recording);
}

// Polls `polls` times, then reboots; the status answers it got.
Bytes PollThenReboot(ReplayHost& replay, int polls, std::uint32_t& rebootResult) {
  UsbDeviceInfo camera;
  camera.instanceId = "cam";
  camera.productId = 0x0881;
  std::uint32_t error = 0;
  auto device = replay.Open(camera, error);
  Bytes statuses;
  if (!device) return statuses;
  for (int i = 0; i < polls; ++i) {
    Bytes data;
    // Only successful polls add a status, so a refused one makes the returned list shorter than
    // `polls`.
    if (Send(*device, Request(uvc::kGetCur, kAitUnit, 5, 1), data) == usbresult::kSuccess) {
      statuses.push_back(data[0]);
    }
  }
  Bytes reboot = {1, 0, 0, 0};
  // Reached only when Open succeeded; otherwise `rebootResult` keeps the value the caller gave it.
  rebootResult = Send(*device, Request(uvc::kSetCur, 6, 17, 4), reboot);
  return statuses;
}

TEST(ReplayPollTest, PollsMayComeMoreOrFewerTimesThanRecorded) {
  struct Case {
    int polls;
    Bytes statuses;
  };
  // The replay has nine recorded polls. Five asked polls get five busy answers and the four unread
  // ones are passed over at the reboot. Nine get the recording exactly. Fourteen get eight busy
  // answers and then 0x00 six times, as the last recorded answer is repeated.
  const Bytes busy5(5, 0x01);
  Bytes done14(8, 0x01);
  done14.resize(14, 0x00);
  Bytes done9(8, 0x01);
  done9.push_back(0x00);
  for (const Case& c : {Case{5, busy5}, Case{9, done9}, Case{14, done14}}) {
    SCOPED_TRACE(c.polls);
    ReplayHost replay(FinalizeRecording(9, false), "finalize.json");
    // PollThenReboot leaves this alone if Open fails, so the start value keeps a reboot that was
    // not sent from passing as a success.
    std::uint32_t reboot = 0xFFFFFFFF;
    EXPECT_EQ(PollThenReboot(replay, c.polls, reboot), c.statuses);
    EXPECT_EQ(reboot, usbresult::kSuccess);
    // Must be empty for five polls too: recorded polls the program did not need do not count as an
    // early end.
    EXPECT_EQ(replay.Finish(), "");
  }
}

TEST(ReplayPollTest, ADifferentRequestAmongThePollsIsADivergence) {
  ReplayHost replay(FinalizeRecording(9, true), "finalize.json");
  std::uint32_t reboot = 0;
  // Four polls match events 2 to 5. The further five are answered by repeating, so the mismatch
  // surfaces at the reboot, which is the request the message quotes, and not at the fifth poll.
  PollThenReboot(replay, 9, reboot);
  EXPECT_EQ(reboot, usbresult::kNotResponding);
  const std::string line = replay.Divergence();
  // Event 1 opens; polls 2..5; the version read the program never asked is event 6.
  EXPECT_NE(line.find("diverged at event 6: recorded GET_CUR unit 8 selector 1 of 4 bytes; "
                      "asked SET_CUR unit 6 selector 17 of 4 bytes sending 01000000"),
            std::string::npos)
      << line;
}

TEST(ReplayWatchTest, ArrivalsAndRemovalsComeWhereTheyWereRecorded) {
  Recording recording;
  for (const char* id : {"cam@1", "cam@2"}) {
    DeviceFacts facts;
    facts.info.instanceId = id;
    recording.devices.push_back(facts);
  }
  Event watch;
  watch.op = Op::Watch;
  // This number ties the removal and arrival below to the watch that receives them.
  watch.watch = 1;
  Event enumerate;
  enumerate.op = Op::Enumerate;
  // Device entries are indexes into `recording.devices`: 0 is cam@1 and 1 is cam@2.
  enumerate.devices = {0};
  Event removal;
  removal.op = Op::Removal;
  removal.watch = 1;
  removal.device = 0;
  // Copied from the removal to carry over its watch number; only the kind and the device change.
  Event arrival = removal;
  arrival.op = Op::Arrival;
  arrival.device = 1;
  Event again = enumerate;
  again.devices = {1};
  // The order is what is under test: the two watch events lie between the enumerations, so they
  // come due after the first and before the second.
  recording.events = {watch, enumerate, removal, arrival, again};
  ReplayHost replay(recording, "watch.json");

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> seen;
  auto handle = replay.Watch([&](const UsbEvent& event) {
    // The callback may run on another thread than the test, so `seen` is changed under the lock
    // that the wait below uses.
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back((event.kind == UsbEvent::Kind::Arrival ? "arrival " : "removal ") +
                   event.device.instanceId);
    changed.notify_all();
  });
  ASSERT_EQ(replay.Enumerate().at(0).instanceId, "cam@1");
  {
    std::unique_lock<std::mutex> lock(mutex);
    // Both events must have been delivered before the second Enumerate, which stands after them in
    // the recording. The predicate also covers the case where they arrived before the wait began.
    changed.wait(lock, [&] { return seen.size() == 2; });
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"removal cam@1", "arrival cam@2"}));
  EXPECT_EQ(replay.Enumerate().at(0).instanceId, "cam@2");
  // Ends the watch while the locals its callback refers to still exist, and before the final
  // check.
  handle.reset();
  EXPECT_EQ(replay.Finish(), "");
}

// The writer prints its text itself, without the JSON library: its numbers and strings must be
// the ones that library prints, and read back as they were.
TEST(RecordingPrinterTest, TimesAreInMicrosecondsAndReadBackAsTheyWere) {
  // Chosen around changes in digit count, such as 9 and 10 or 999 and 1000, around whole seconds,
  // and up to sizes where a double no longer holds each microsecond. The last value is rounded by
  // the cast to double, and the expected text is made from the same rounded double.
  std::vector<std::int64_t> micros = {0,
                                      1,
                                      9,
                                      10,
                                      99,
                                      100,
                                      101,
                                      999,
                                      1000,
                                      10000,
                                      100000,
                                      1000000,
                                      1000001,
                                      12500000,
                                      3600000001,
                                      86400000000,
                                      999999999999999,
                                      1000000000000000,
                                      123456789012345678};
  // Covers the first two seconds in about 20,600 steps. Since 97 shares no factor with 10, the
  // last digits keep changing.
  for (std::int64_t k = 0; k < 2000000; k += 97) micros.push_back(k);
  // The seed is fixed, so each run tests the same values and a failure can be repeated. It must
  // not be zero, as xorshift would then yield zero forever.
  std::uint64_t state = 88172645463325252u;  // xorshift: spread over ten days of microseconds
  for (int i = 0; i < 20000; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    micros.push_back(static_cast<std::int64_t>(state % 864000000000u));
  }
  Recording recording;
  for (const std::int64_t k : micros) {
    Event event;
    event.op = Op::Watch;
    event.time = static_cast<double>(k) / 1e6;
    recording.events.push_back(event);
  }
  const std::string text = PrintRecording(recording);
  std::size_t at = 0;
  for (const std::int64_t k : micros) {
    // `at` only moves forward, so the nth time found belongs to the nth event. The 4 added below
    // is the length of the key with its quotes and colon, and the value runs up to the next comma.
    at = text.find("\"t\":", at);
    ASSERT_NE(at, std::string::npos);
    at += 4;
    const std::string shown = text.substr(at, text.find(',', at) - at);
    // The expected text is the library's shortest form, such as 1.0 for 1000000 microseconds and
    // 12.5 for 12500000. ASSERT stops at the first mismatch instead of reporting thousands.
    ASSERT_EQ(shown, nlohmann::json(static_cast<double>(k) / 1e6).dump()) << k << " microseconds";
  }
  std::string error;
  const std::optional<Recording> read = ParseRecording(text, "times", error);
  ASSERT_TRUE(read.has_value()) << error;
  EXPECT_EQ(PrintRecording(*read), text);
}

TEST(RecordingPrinterTest, StringsAreEscapedAndStayUtf8) {
  struct Case {
    std::string serial;
    std::string readBack;  // as the file gives it back
  };
  // Each invalid byte is replaced by its own U+FFFD (ef bf bd), so a sequence cut after two bytes
  // reads back as two of them. The literals around "b" are split because b is a hex digit and
  // would otherwise be taken into the \x escape. The control-character strings state their length,
  // 8 bytes.
  const std::vector<Case> cases = {
      {"ZC08810001", "ZC08810001"},
      {"quote \" backslash \\ slash /", "quote \" backslash \\ slash /"},
      {std::string("\b\f\n\r\t\x01\x1f\x7f", 8), std::string("\b\f\n\r\t\x01\x1f\x7f", 8)},
      {"Kamera \xc3\xbc \xe2\x82\xac \xf0\x9f\x93\xb7",
       "Kamera \xc3\xbc \xe2\x82\xac \xf0\x9f\x93\xb7"},
      // Not UTF-8: a stray continuation, a cut sequence, an overlong form, a surrogate, beyond
      // U+10FFFF. Each byte that is no character reads back as U+FFFD.
      {"a\x80"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"cut \xe2\x82", "cut \xef\xbf\xbd\xef\xbf\xbd"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    Recording recording;
    DeviceFacts facts;
    facts.info.instanceId = "cam@1";
    facts.info.serialNumber = c.serial;
    // The valid form travels in a second field of the same device, so one print covers both the
    // repair of the serial and the plain writing of good UTF-8.
    facts.info.productName = c.readBack;
    recording.devices.push_back(facts);
    const std::string text = PrintRecording(recording);
    std::string error;
    const std::optional<Recording> read = ParseRecording(text, "strings", error);
    ASSERT_TRUE(read.has_value()) << error << "\n" << text;
    EXPECT_EQ(read->devices.at(0).info.serialNumber, c.readBack) << text;
    // What is UTF-8 already is written as the JSON library writes it.
    EXPECT_NE(text.find("\"productName\":" + nlohmann::json(c.readBack).dump()), std::string::npos)
        << text;
  }
}

// Every way a file can fail to be a recording: one line naming the file, never a crash.
TEST(RecordingReaderTest, RefusesWhatIsNotARecordingInOneLine) {
  testing::TempDir dir("bad-recording");
  Recording good;
  good.devices.push_back({});
  Event enumerate;
  enumerate.op = Op::Enumerate;
  enumerate.devices = {0};
  good.events = {enumerate, enumerate};
  const std::string text = PrintRecording(good);
  // Valid JSON with 100,000 events of an unknown op: the reader must name the first one and still
  // keep its message to one line.
  std::string garbage =
      "{\"format\":\"zova-fwupdate usb recording\",\"formatVersion\":1,"
      "\"devices\":[],\"events\":[";
  for (int i = 0; i < 100000; ++i)
    garbage += (i ? ",{\"n\":" : "{\"n\":") + std::to_string(i + 1) + ",\"op\":\"x\"}";
  garbage += "]}";
  struct Case {
    const char* name;
    std::string text;
    std::string reason;
  };
  // Most cases damage the good text in one place. The replace calls depend on the printer's exact
  // spacing: if the searched text were not found, replace would throw. The counts 18 and 13 are
  // the lengths of the searched strings. 65 brackets are one level over the limit of 64, and index
  // 7 is out of range because the recording has one device.
  const std::vector<Case> cases = {
      {"truncated", text.substr(0, text.size() / 2), "not valid JSON (at byte"},
      {"other-version",
       std::string(text).replace(text.find("\"formatVersion\": 1"), 18, "\"formatVersion\": 2"),
       "format version 2; this program replays version 1"},
      {"nul", std::string(text).insert(20, 1, '\0'), "a NUL byte at offset 20"},
      {"garbage", garbage, "event 1: unknown op"},
      {"deep", std::string(65, '[') + std::string(65, ']'), "nested more than 64 levels deep"},
      {"not-json", "recording", "not valid JSON"},
      {"empty", "", "not valid JSON"},
      {"no-format", "{\"formatVersion\":1}", "not a recording"},
      {"bad-device", std::string(text).replace(text.find("\"devices\":[0]"), 13, "\"devices\":[7]"),
       "event 1 device is not a number from 0 to 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path(c.name);
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // it is read.
    std::ofstream(path, std::ios::binary) << c.text;
    std::string error;
    EXPECT_FALSE(ReadRecording(path, error).has_value());
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // message begins with the path.
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }

  const std::string fifo = dir.Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string real = dir.Path("real.json");
  std::ofstream(real) << text;
  const std::string link = dir.Path("link.json");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  // Paths that are not regular files, or do not exist. An ordinary open of the FIFO for reading
  // would block with no writer, so the reader has to refuse it without waiting.
  for (const std::string& path : {fifo, link, dir.Path("missing.json"), dir.path()}) {
    SCOPED_TRACE(path);
    std::string error;
    EXPECT_FALSE(ReadRecording(path, error).has_value());
    EXPECT_EQ(error.rfind(path, 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  std::string error;
  // The link's target is itself readable, which shows that the link was refused for being a link
  // and not for its content.
  EXPECT_TRUE(ReadRecording(real, error).has_value()) << error;
}

TEST(RecordingTargetTest, NeverWritesOverALinkAFifoOrADirectory) {
  testing::TempDir dir("recording-target");
  const std::string kept = dir.Path("kept.txt");
  std::ofstream(kept) << "not a recording";
  const std::string link = dir.Path("link.json");
  ASSERT_EQ(::symlink(kept.c_str(), link.c_str()), 0);
  const std::string fifo = dir.Path("fifo.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(CheckRecordingTarget(dir.Path("new.json")), "");
  // An existing regular file is an accepted target, even one that holds no recording.
  EXPECT_EQ(CheckRecordingTarget(kept), "");
  EXPECT_NE(CheckRecordingTarget(link).find("is a symbolic link"), std::string::npos);
  EXPECT_NE(CheckRecordingTarget(fifo).find("is not a regular file"), std::string::npos);
  EXPECT_NE(CheckRecordingTarget(dir.path()).find("is not a regular file"), std::string::npos);

  // A link that appears after the run began is refused when the recording is saved.
  std::string error;
  {
    // The host is built and used with the link as its path; the refusal comes from Save.
    RecordingHost host(virtualbus::VirtualBus::FromText(SampleScenario(), error), Options(link));
    host.Enumerate();
    EXPECT_NE(host.Save().find("is a symbolic link"), std::string::npos);
  }
  // The save did not follow the link: the file behind it keeps its text.
  EXPECT_EQ(ReadFile(kept), "not a recording");
}

TEST(RecordingTargetTest, MaskedSerialsAreStableAndHideTheSerial) {
  // Equal serials must give equal masks, so a device can be recognised across recordings, while
  // serials that differ in one digit must stay distinct.
  EXPECT_EQ(MaskSerial("ZC08810001"), MaskSerial("ZC08810001"));
  EXPECT_NE(MaskSerial("ZC08810001"), MaskSerial("ZC08810002"));
  EXPECT_EQ(MaskSerial("ZC08810001").find("0881"), std::string::npos);
  testing::TempDir dir("recording-mask");
  RecordingOptions options = Options(dir.Path("masked.json"));
  options.maskSerials = true;
  std::string error;
  RecordingHost host(virtualbus::VirtualBus::FromText(SampleScenario(), error), options);
  host.Enumerate();
  ASSERT_EQ(host.Save(), "");
  const std::string text = ReadFile(options.path);
  // Both checks are needed: the absence alone would also hold if the serial had been left out, and
  // the second shows that the mask was written in its place.
  EXPECT_EQ(text.find("ZC08810001"), std::string::npos);
  EXPECT_NE(text.find(MaskSerial("ZC08810001")), std::string::npos);
}

}  // namespace
}  // namespace zentrova::platform::recording
