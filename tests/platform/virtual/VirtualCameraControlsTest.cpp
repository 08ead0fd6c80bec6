// The camera's extension-unit controls as the host's UVC layer and uvcvideo query them:
// GET_INFO flags, GET_LEN lengths, GET_CUR values, SET_CUR length checks and the EEPROM window.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "tests/platform/virtual/CameraRequests.h"

namespace zentrova::platform::virtualbus {
namespace {

using namespace cameratest;

// The tests walk every row and derive from it which requests must succeed or stall, so a new row
// is covered without more code. A length has to stay below 256: the GET_LEN check expects its low
// byte followed by a zero.
struct Control {
  const char* name;
  std::uint8_t unit;
  std::uint8_t selector;
  // The flags give the expected GET_INFO byte and also pick the refusals: 0x01 means SET_CUR must
  // stall even at the right length, 0x02 means GET_CUR must stall.
  std::uint8_t info;  // bit 0 GET, bit 1 SET
  std::uint16_t length;
};

// The catalogue as the updater's tasks use it, written out apart from the camera's own table.
const std::vector<Control> kCatalogue = {
    {"IXU_FIRMWARE_VERSION", kDeviceInfo, 1, 0x01, 4},
    {"IXU_EEPROM_VERSION", kDeviceInfo, 3, 0x01, 2},
    {"IXU_VBLE_VERSION", kDeviceInfo, 12, 0x01, 3},
    {"TXU_EEPROM_ADDRESS", kTestDebug, 3, 0x03, 2},
    {"TXU_EEPROM_ACCESS", kTestDebug, 4, 0x03, 1},
    {"AITXU_SET_FW_DATA", kAit, 3, 0x02, 32},
    {"AITXU_SET_MMP", kAit, 4, 0x02, 8},
    {"AITXU_GET_MMP_RESULT", kAit, 5, 0x01, 1},
    {"reboot", kPeripheral, 17, 0x02, 4},
};

TEST(VirtualCameraControls, GetInfoFlagsAndGetLenLengthsMatchTheCatalogue) {
  auto camera = CameraFrom(R"({"id": "cam"})");
  for (const Control& c : kCatalogue) {
    SCOPED_TRACE(c.name);
    const auto info = Get(*camera, kGetInfo, c.unit, c.selector, 1);
    ASSERT_EQ(info.result, usbresult::kSuccess);
    EXPECT_EQ(info.bytes, std::vector<std::uint8_t>{c.info});
    // uvcvideo asks with wLength 2; the device layer with 2 or 4: the answer is 2 bytes LE.
    for (std::uint16_t wLength : {2, 4}) {
      const auto len = Get(*camera, kGetLen, c.unit, c.selector, wLength);
      ASSERT_EQ(len.result, usbresult::kSuccess);
      EXPECT_EQ(len.bytes, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(c.length), 0}));
    }
    // With room for one byte the answer is cut to the low byte and not stalled. GET_CUR is
    // stricter: a buffer one byte short stalls it.
    EXPECT_EQ(Get(*camera, kGetLen, c.unit, c.selector, 1).bytes,
              std::vector<std::uint8_t>{static_cast<std::uint8_t>(c.length)});
  }
}

TEST(VirtualCameraControls, RefusesWrongLengthsDirectionsAndUnknownAddresses) {
  auto camera = CameraFrom(R"({"id": "cam"})");
  for (const Control& c : kCatalogue) {
    SCOPED_TRACE(c.name);
    if (c.info & 0x02) {
      // The braces need one type for both values, hence size_t on each side. A 4-byte control is
      // tried with 3 and 5 bytes, and TXU_EEPROM_ACCESS with 0 and 2, so an empty payload must
      // stall too.
      for (std::size_t n : {std::size_t{c.length} - 1, std::size_t{c.length} + 1}) {
        EXPECT_EQ(Set(*camera, c.unit, c.selector, std::vector<std::uint8_t>(n, 0)).result,
                  usbresult::kPipeStalled)
            << n << " bytes";
      }
    } else {
      // The payload has the right length, which leaves the direction as the reason for the stall.
      EXPECT_EQ(Set(*camera, c.unit, c.selector, std::vector<std::uint8_t>(c.length, 0)).result,
                usbresult::kPipeStalled)
          << "read-only";
    }
    if (!(c.info & 0x01)) {
      EXPECT_EQ(Get(*camera, kGetCur, c.unit, c.selector, c.length).result, usbresult::kPipeStalled)
          << "write-only";
    } else {
      // For a readable one-byte control this asks with wLength 0, which must stall as well. Only a
      // replyLength fault of 0 makes an empty GET_CUR succeed, as a later test shows.
      EXPECT_EQ(Get(*camera, kGetCur, c.unit, c.selector, c.length - 1).result,
                usbresult::kPipeStalled)
          << "short buffer";
    }
    // GET_DEF is refused for every row, readable or not, even at the right length. The streaming
    // probe control does answer it.
    EXPECT_EQ(Get(*camera, kGetDef, c.unit, c.selector, c.length).result, usbresult::kPipeStalled);
  }
  // These setups are written field by field because they need request types and indexes that
  // differ from an ordinary control request.
  struct Address {
    const char* name;
    ControlSetup setup;
  };
  // The selector sits in the high byte of wValue and the low byte must be zero, so selector 1 is
  // 0x0100 and 0x0101 is refused. In wIndex the high byte is the unit and the low byte the
  // interface. In bmRequestType, 0xA1 is a class request from an interface to the host, 0x21 the
  // same towards the device, and 0xA2 addresses an endpoint.
  const std::vector<Address> unknown = {
      {"selector 2 of DEVICE_INFO", {0xA1, kGetInfo, 2 << 8, WIndex(kDeviceInfo), 1}},
      {"selector 18 of PERIPHERAL_CONTROL", {0xA1, kGetInfo, 18 << 8, WIndex(kPeripheral), 1}},
      {"unit 7", {0xA1, kGetInfo, 1 << 8, WIndex(7), 1}},
      {"the camera terminal", {0xA1, kGetInfo, 1 << 8, WIndex(1), 1}},
      {"interface 2", {0xA1, kGetInfo, 1 << 8, 8 << 8 | 2, 1}},
      {"low byte of wValue set", {0xA1, kGetInfo, 1 << 8 | 1, WIndex(kDeviceInfo), 1}},
      {"GET request sent host to device", {0x21, kGetCur, 1 << 8, WIndex(kDeviceInfo), 4}},
      {"endpoint recipient", {0xA2, kGetCur, 1 << 8, WIndex(kDeviceInfo), 4}},
  };
  for (const Address& a : unknown) {
    EXPECT_EQ(Send(*camera, a.setup).result, usbresult::kPipeStalled) << a.name;
  }
}

// The steps share one camera and their order matters: each code is read once, straight after the
// request that caused it. The test does not settle what a second read in a row returns.
TEST(VirtualCameraControls, RequestErrorCodeControlTellsWhyTheLastRequestStalled) {
  auto camera = CameraFrom(R"({"id": "cam"})");
  // Unit 0 addresses the control interface itself and not one of its units; selector 2 there is
  // the UVC request error code control.
  auto errorCode = [&] { return Get(*camera, kGetCur, 0, 2, 1).bytes; };
  EXPECT_EQ(errorCode(), std::vector<std::uint8_t>{0x00});
  Get(*camera, kGetInfo, kDeviceInfo, 2, 1);
  EXPECT_EQ(errorCode(), std::vector<std::uint8_t>{0x06}) << "invalid control";
  Get(*camera, kGetInfo, 7, 1, 1);
  EXPECT_EQ(errorCode(), std::vector<std::uint8_t>{0x05}) << "invalid unit";
  // The control exists and is writable, but takes 8 bytes and gets 3, so a wrong length counts as
  // an invalid request.
  Set(*camera, kAit, 4, {1, 0, 0});
  EXPECT_EQ(errorCode(), std::vector<std::uint8_t>{0x07}) << "invalid request";
  // The length is right here and the value is not: the bytes are low first, so this is address
  // 0x1000, past the end of the EEPROM.
  Set(*camera, kTestDebug, 3, {0x00, 0x10});
  EXPECT_EQ(errorCode(), std::vector<std::uint8_t>{0x04}) << "out of range";
  Get(*camera, kGetCur, kDeviceInfo, 1, 4);
  EXPECT_EQ(errorCode(), std::vector<std::uint8_t>{0x00}) << "cleared by a success";
}

TEST(VirtualCameraControls, VersionControlsReportTheInstalledFirmware) {
  struct Case {
    const char* entry;
    std::vector<std::uint8_t> firmware, eeprom, ble;
  };
  // The byte orders differ. Firmware is minor, major, then the third number as two bytes, low
  // first: 255.1.300 gives 1, 255, 0x2C, 0x01, since 300 is 0x012C. EEPROM is minor, major. BLE is
  // major, then a two-byte minor: 513 is 0x0201, sent as 0x01, 0x02. The second case is needed
  // because 2.2.100 cannot show swapped firmware bytes or a lost high byte.
  const std::vector<Case> cases = {
      {R"({"id": "c", "video": "2.2.100", "ble": "3.7", "eeprom": {"version": "1.4"}})",
       {2, 2, 100, 0},
       {4, 1},
       {3, 7, 0}},
      {R"({"id": "c", "video": "255.1.300", "ble": "4.513", "eeprom": {"version": "0.255"}})",
       {1, 255, 0x2C, 0x01},
       {255, 0},
       {4, 0x01, 0x02}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    auto camera = CameraFrom(c.entry);
    EXPECT_EQ(Get(*camera, kGetCur, kDeviceInfo, 1, 4).bytes, c.firmware);
    EXPECT_EQ(Get(*camera, kGetCur, kDeviceInfo, 3, 2).bytes, c.eeprom);
    EXPECT_EQ(Get(*camera, kGetCur, kDeviceInfo, 12, 3).bytes, c.ble);
  }
}

TEST(VirtualCameraControls, ReplyLengthFaultChangesWhatGetLenAndGetCurAnswer) {
  struct Case {
    const char* control;
    std::uint8_t unit, selector;
    std::uint16_t length;
    std::vector<std::uint8_t> reply;
  };
  // A longer reply is padded with zeros and a shorter one loses its tail: BLE 3.9 is normally 3,
  // 9, 0 and keeps 3, 9 at length 2. Length 0 is still a success, with no bytes.
  const std::vector<Case> cases = {
      {"IXU_FIRMWARE_VERSION", kDeviceInfo, 1, 5, {2, 1, 7, 0, 0}},  // 1.2.7, one zero added
      {"IXU_FIRMWARE_VERSION", kDeviceInfo, 1, 3, {2, 1, 7}},
      {"IXU_VBLE_VERSION", kDeviceInfo, 12, 2, {3, 9}},
      {"AITXU_GET_MMP_RESULT", kAit, 5, 0, {}},
      {"AITXU_GET_MMP_RESULT", kAit, 5, 8, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " " + std::to_string(c.length));
    auto camera = CameraFrom(std::string(R"({"id": "c", "video": "1.2.7", "ble": "3.9",
        "faults": {"replyLength": {")") +
                             c.control + "\": " + std::to_string(c.length) + "}}}");
    const auto len = Get(*camera, kGetLen, c.unit, c.selector, 2);
    EXPECT_EQ(len.bytes, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(c.length), 0}));
    // GET_CUR is asked with the length GET_LEN has just announced, as a host would do, so both
    // answers must follow the same fault.
    const auto cur = Get(*camera, kGetCur, c.unit, c.selector, c.length);
    EXPECT_EQ(cur.result, usbresult::kSuccess);
    EXPECT_EQ(cur.bytes, c.reply);
  }
}

TEST(VirtualCameraEeprom, AddressAndAccessWindowReadsAndWritesBytes) {
  auto camera = CameraFrom(R"({"id": "c", "eeprom": {"version": "1.4", "brand": "miravolt"}})");
  // Reading takes two requests: the address goes in low byte first, 0x0121 as 0x21, 0x01, then the
  // access control returns the byte there. The address stays set afterwards, which the read-back
  // check below relies on.
  auto readByte = [&](std::uint16_t address) {
    EXPECT_EQ(
        Set(*camera, kTestDebug, 3,
            {static_cast<std::uint8_t>(address & 0xFF), static_cast<std::uint8_t>(address >> 8)})
            .result,
        usbresult::kSuccess);
    return Get(*camera, kGetCur, kTestDebug, 4, 1).bytes;
  };
  EXPECT_EQ(readByte(0x0000), std::vector<std::uint8_t>{0xAA});
  EXPECT_EQ(readByte(0x0001), std::vector<std::uint8_t>{0x55});
  EXPECT_EQ(readByte(0x0121), std::vector<std::uint8_t>{0xAA}) << "miravolt";
  EXPECT_EQ(Get(*camera, kGetCur, kTestDebug, 3, 2).bytes, (std::vector<std::uint8_t>{0x21, 0x01}))
      << "the address reads back";

  // Setting addresses and reading bytes must not count as a change; only the writes below do.
  EXPECT_FALSE(camera->EepromChanged());
  // The version control reads the EEPROM's own bytes: rewriting them changes it.
  Set(*camera, kTestDebug, 3, {0x10, 0x00});
  // Byte 0x10 holds the major number and 0x0F the minor, so writing 2 and 9 turns version 1.4 into
  // 2.9, reported minor first. The address is set before each write, so nothing here depends on it
  // moving by itself.
  EXPECT_EQ(Set(*camera, kTestDebug, 4, {0x02}).result, usbresult::kSuccess);
  Set(*camera, kTestDebug, 3, {0x0F, 0x00});
  EXPECT_EQ(Set(*camera, kTestDebug, 4, {0x09}).result, usbresult::kSuccess);
  EXPECT_EQ(Get(*camera, kGetCur, kDeviceInfo, 3, 2).bytes, (std::vector<std::uint8_t>{9, 2}));
  EXPECT_TRUE(camera->EepromChanged());
  EXPECT_EQ(camera->State().eeprom[0x10], 0x02);

  // Past the end of the EEPROM there is nothing to address.
  EXPECT_EQ(Set(*camera, kTestDebug, 3, {0x00, 0x02}).result, usbresult::kPipeStalled);
  // The refused address was 0x0200, the first one past a 0x200-byte EEPROM. The window must still
  // point at 0x000F, the last address accepted.
  EXPECT_EQ(Get(*camera, kGetCur, kTestDebug, 3, 2).bytes, (std::vector<std::uint8_t>{0x0F, 0x00}))
      << "a refused address leaves the old one";
}

// A signal handler gets no user argument, so the count lives at namespace scope. It is atomic
// because the handler can interrupt the test body or run on another thread.
std::atomic<int> hangups{0};
void CountHangup(int) { hangups.fetch_add(1); }

// The hook signals this process at the Nth request of a control: all requests count, or with
// writesOnly only its SET_CUR requests (reads may come at any time, from any thread).
TEST(VirtualCameraControls, SignalHookCountsAllRequestsOrOnlyTheWrites) {
  // The handler has to be in place before a camera can raise SIGHUP, whose default action ends the
  // process.
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = CountHangup;
  ASSERT_EQ(sigaction(SIGHUP, &action, &previous), 0);
  for (const bool writesOnly : {false, true}) {
    SCOPED_TRACE(writesOnly ? "writes only" : "all requests");
    hangups = 0;
    auto camera = CameraFrom(std::string(R"({"id": "c", "faults": {"signalAt": {)") +
                             R"("control": "TXU_EEPROM_ACCESS", "request": 3, "signal": "HUP", )" +
                             R"("writesOnly": )" + (writesOnly ? "true" : "false") + "}}}");
    // This goes to the address control, so it does not count towards the requests of
    // TXU_EEPROM_ACCESS.
    Set(*camera, kTestDebug, 3, {0x20, 0x00});
    Get(*camera, kGetCur, kTestDebug, 4, 1);
    Get(*camera, kGetCur, kTestDebug, 4, 1);
    Set(*camera, kTestDebug, 4, {0x01});  // the third request, the first write
    // The count is read with no wait, so the signal must have been handled by the time Set
    // returns.
    EXPECT_EQ(hangups.load(), writesOnly ? 0 : 1);
    Set(*camera, kTestDebug, 4, {0x02});
    Set(*camera, kTestDebug, 4, {0x03});  // the third write
    Set(*camera, kTestDebug, 4, {0x04});
    // By now the control has had six requests, four of them writes. Both passes have gone beyond
    // their third, and the hook must not fire again.
    EXPECT_EQ(hangups.load(), 1) << "once, at the chosen request";
  }
  sigaction(SIGHUP, &previous, nullptr);
}

// The hold keeps the thread of the chosen request until the FIFO's writer has come and gone,
// without the camera's lock: another thread's requests are answered meanwhile.
TEST(VirtualCameraControls, SignalHookHoldsTheRequestUntilTheFifoIsReleased) {
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char directory[] = "/tmp/zova-hold-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string fifo = std::string(directory) + "/hold";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto camera = CameraFrom(R"({"id": "c", "faults": {"signalAt": {"control": "TXU_EEPROM_ACCESS", )"
                           R"("request": 1, "writesOnly": true, "hold": ")" +
                           fifo + "\"}}}");
  Set(*camera, kTestDebug, 3, {0x20, 0x00});
  // The main thread sets released before it lets the FIFO go, and the writer sets answered only
  // once its request has returned. Together they show on which side of the release the request
  // ended.
  std::atomic<bool> released{false};
  std::atomic<bool> answered{false};
  std::thread writer([&] {
    Set(*camera, kTestDebug, 4, {0x01});  // the first write: held here
    EXPECT_TRUE(released.load()) << "the request went on before the FIFO was released";
    answered = true;
  });
  // Opening for writing waits for the held reader: the request is being held now.
  const int fd = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(answered.load());
  // Only the size is checked, since the value would depend on whether the held write has already
  // stored its byte.
  EXPECT_EQ(Get(*camera, kGetCur, kTestDebug, 4, 1).bytes.size(), 1u)
      << "another thread's request is answered while one is held";
  // This must come before the close: closing the last writer lets the held request go on, and the
  // writer thread could otherwise still read false.
  released = true;
  close(fd);
  writer.join();
  EXPECT_TRUE(answered.load());
  // A second hold would block this thread for good, as nobody opens the FIFO for writing any more.
  Set(*camera, kTestDebug, 4, {0x02});  // once only: no second hold
  unlink(fifo.c_str());
  rmdir(directory);
}

TEST(VirtualCameraEeprom, BrandsAndWholeEepromBytes) {
  struct Case {
    const char* eeprom;
    std::uint8_t brand;
  };
  // A brand can be a known name, a hex string or a plain number. With no brand given, the byte is
  // the same 0xBB as for "zentrova".
  const std::vector<Case> cases = {
      {R"("eeprom": {"brand": "zentrova"})", 0xBB}, {R"("eeprom": {"brand": "miravolt"})", 0xAA},
      {R"("eeprom": {"brand": "none"})", 0x00},     {R"("eeprom": {"brand": "0x7F"})", 0x7F},
      {R"("eeprom": {"brand": 18})", 18},           {R"("eeprom": {})", 0xBB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.eeprom);
    auto camera = CameraFrom(std::string(R"({"id": "c", )") + c.eeprom + "}");
    EXPECT_EQ(camera->State().eeprom.at(0x0121), c.brand);
    EXPECT_EQ(camera->State().eeprom.size(), 0x200u);
  }
  // Two hex digits make one byte, so byte 0x0F starts at digit 30 and the four digits put there
  // fill 0x0F and 0x10.
  std::string hex(0x300 * 2, '0');
  hex.replace(0x0F * 2, 4, "0307");  // minor 3 at 0x0F, major 7 at 0x10
  auto camera =
      CameraFrom(R"({"id": "c", "eeprom": {"version": "1.4"}, "eepromBytes": ")" + hex + "\"}");
  // The entry also asks for version 1.4, but the given bytes win: the size is theirs and the
  // version reads 7.3.
  EXPECT_EQ(camera->State().eeprom.size(), 0x300u) << "eepromBytes is the EEPROM, whole";
  EXPECT_EQ(Get(*camera, kGetCur, kDeviceInfo, 3, 2).bytes, (std::vector<std::uint8_t>{3, 7}));
}

TEST(VirtualCameraEeprom, WriteFailuresStallThatManyWritesAtThatAddressOnly) {
  // The keys are addresses, in hex or decimal, and each value is the number of writes there that
  // fail before one succeeds.
  auto camera =
      CameraFrom(R"({"id": "c", "faults": {"eepromWriteFailures": {"0x0005": 3, "6": 1}}})");
  // The address is set anew for each attempt and the result is that of the byte write alone. The
  // high byte is fixed at 0, so this reaches addresses up to 0xFF only.
  auto write = [&](std::uint16_t address, std::uint8_t value) {
    Set(*camera, kTestDebug, 3, {static_cast<std::uint8_t>(address), 0});
    return Set(*camera, kTestDebug, 4, {value}).result;
  };
  EXPECT_EQ(write(4, 0x11), usbresult::kSuccess);
  for (int attempt = 1; attempt <= 3; ++attempt) {
    EXPECT_EQ(write(5, 0x22), usbresult::kPipeStalled) << "attempt " << attempt;
    EXPECT_EQ(camera->State().eeprom[5], 0xFF) << "a failed write stores nothing";
  }
  EXPECT_EQ(write(5, 0x22), usbresult::kSuccess);
  // Using up the three failures at address 5 leaves the single one at address 6 untouched.
  EXPECT_EQ(write(6, 0x33), usbresult::kPipeStalled);
  EXPECT_EQ(write(6, 0x33), usbresult::kSuccess);
  const auto eeprom = camera->State().eeprom;
  EXPECT_EQ(eeprom[4], 0x11);
  EXPECT_EQ(eeprom[5], 0x22);
  EXPECT_EQ(eeprom[6], 0x33);
  // Only writes that stored a byte are counted, one each at 4, 5 and 6; the four stalled attempts
  // are not.
  EXPECT_EQ(camera->Counters().eepromWrites, 3u);
}

TEST(VirtualCameraControls, CountsRequestsAndStaysConsistentUnderConcurrentCallers) {
  auto camera = CameraFrom(R"({"id": "c", "video": "2.2.100"})");
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        // Wrong replies are tallied and checked once after the join, so a broken camera gives one
        // failure and not thousands.
        if (Get(*camera, kGetCur, kDeviceInfo, 1, 4).bytes !=
            std::vector<std::uint8_t>{2, 2, 100, 0}) {
          ++wrong;
        }
        // Mixing stalls in between good reads shows that one thread's error does not leak into
        // another's answer.
        Get(*camera, kGetInfo, kDeviceInfo, 2, 1);  // stalls
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  const auto counters = camera->Counters();
  // Each of the 4 threads makes 500 rounds of two requests: 4000 requests, of which 2000 stall and
  // 2000 are firmware reads. A lost update in any counter would break these exact totals.
  EXPECT_EQ(counters.requests, 2u * kThreads * kEach);
  EXPECT_EQ(counters.stalls, 1u * kThreads * kEach);
  EXPECT_EQ(counters.getCur.at("IXU_FIRMWARE_VERSION"), 1u * kThreads * kEach);
}

TEST(VirtualCameraStreaming, ProbeAndCommitNegotiateTheOneFormatAndFrame) {
  auto camera = CameraFrom(R"({"id": "cam"})");
  // The index is the bare streaming interface with no unit in its high byte. Selector 1 is the
  // probe control and 2 the commit control.
  auto request = [&](std::uint8_t bmRequestType, std::uint8_t bRequest, std::uint8_t selector,
                     std::uint16_t length, std::vector<std::uint8_t> out = {}) {
    return Send(*camera,
                {bmRequestType, bRequest, static_cast<std::uint16_t>(selector << 8),
                 cameraid::kVideoStreamingInterface, length},
                std::move(out));
  };
  // Each byte is widened before the shift; a plain byte would become a signed int, and shifting
  // 0x80 or more by 24 would not fit in it.
  auto u32 = [](const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
  };
  // These are the two sizes of the probe structure in UVC 1.0 and 1.1. The fields read below end
  // at byte 26, so they fit both.
  for (std::uint16_t length : {26, 34}) {
    SCOPED_TRACE(length);
    const auto proposal = request(0xA1, kGetDef, 1, length);
    ASSERT_EQ(proposal.result, usbresult::kSuccess);
    ASSERT_EQ(proposal.bytes.size(), length);
    EXPECT_EQ(proposal.bytes[2], 1) << "bFormatIndex";
    EXPECT_EQ(proposal.bytes[3], 1) << "bFrameIndex";
    // The interval is in units of 100 ns: 333333 of them are about a thirtieth of a second. The
    // frame size below is 614400 bytes, two for each pixel.
    EXPECT_EQ(u32(proposal.bytes, 4), 333333u) << "30 frames a second";
    EXPECT_EQ(u32(proposal.bytes, 18), 640u * 480u * 2u) << "dwMaxVideoFrameSize";
    EXPECT_NE(u32(proposal.bytes, 22), 0u) << "dwMaxPayloadTransferSize";
  }
  // Whatever the host proposes, the camera answers with its one format and frame.
  std::vector<std::uint8_t> asked(26, 0);
  asked[2] = 4;
  asked[3] = 9;
  asked[4] = 0x15;  // another frame interval is kept
  ASSERT_EQ(request(0x21, kSetCur, 1, 26, asked).result, usbresult::kSuccess);
  const auto current = request(0xA1, kGetCur, 1, 26);
  EXPECT_EQ(current.bytes[2], 1);
  EXPECT_EQ(current.bytes[3], 1);
  EXPECT_EQ(current.bytes[4], 0x15);
  EXPECT_EQ(u32(current.bytes, 18), 640u * 480u * 2u);
  // The host commits what the camera answered and not its own proposal, so the probe has to be set
  // and read back first.
  ASSERT_EQ(request(0x21, kSetCur, 2, 26, current.bytes).result, usbresult::kSuccess);
  EXPECT_EQ(request(0xA1, kGetCur, 2, 26).bytes, current.bytes) << "committed";

  // 30 lies between the two accepted sizes, so the length must match one of them exactly and not
  // just fall in their range.
  EXPECT_EQ(request(0xA1, kGetCur, 1, 30).result, usbresult::kPipeStalled) << "no such length";
  EXPECT_EQ(request(0xA1, kGetCur, 3, 26).result, usbresult::kPipeStalled) << "still image probe";
  EXPECT_EQ(request(0xA1, kGetInfo, 1, 1).result, usbresult::kPipeStalled);
  EXPECT_EQ(Send(*camera, {0xA1, kGetCur, 1 << 8, 1 << 8 | cameraid::kVideoStreamingInterface, 26})
                .result,
            usbresult::kPipeStalled)
      << "streaming controls have no unit";
}

}  // namespace
}  // namespace zentrova::platform::virtualbus
