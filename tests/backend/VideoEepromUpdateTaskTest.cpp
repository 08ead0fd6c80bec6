#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "backend/VideoEepromUpdateTask.h"
#include "base/ErrorCode.h"
#include "tests/backend/support/CameraTest.h"
#include "tests/backend/support/TaskImages.h"

namespace zentrova::fwupdate::backend {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// The same records with every hex digit in lower case.
std::string LowerCaseHex(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

class EepromTaskTest : public CameraTest {
 protected:
  std::unique_ptr<VideoEepromUpdateTask> Task(const std::string& image = EepromImage()) {
    return MakeTask<VideoEepromUpdateTask>(Image(image));
  }

  // Reads the image records first, as the front ends do before an update, then updates.
  bool Update(IUpdateTask& task, bool readImageFirst = true) {
    if (readImageFirst) task.GetImageInfo();
    EXPECT_TRUE(task.PerformUpdate());
    bool ok = false;
    EXPECT_TRUE(task.GetUpdateResult(ok));
    EXPECT_EQ(task.GetUpdateProgress(), 100);
    return ok;
  }

  std::vector<std::uint8_t> Eeprom() const { return bus->Camera("cam")->State().eeprom; }

  // A camera whose EEPROM holds the sample image's bytes as `held` leaves them; every other
  // address of the window is erased.
  void LoadCameraHolding(const std::function<int(unsigned address, std::uint8_t value)>& held) {
    std::vector<std::uint8_t> eeprom(0x200, 0xFF);
    for (const S1& record : EepromImageRecords()) {
      for (std::size_t i = 0; i < record.data.size(); ++i) {
        const unsigned address = record.address + static_cast<unsigned>(i);
        eeprom[address] =
            static_cast<std::uint8_t>(held(address, static_cast<std::uint8_t>(record.data[i])));
      }
    }
    eeprom[0x0121] = static_cast<std::uint8_t>(held(0x0121, 0xBB));
    std::string hex;
    for (std::uint8_t byte : eeprom) hex += Hex2(byte);
    LoadCamera({{"eepromBytes", hex}});
  }
  static std::string Hex2(std::uint8_t byte) {
    static const char kDigits[] = "0123456789abcdef";
    return {kDigits[byte >> 4], kDigits[byte & 0xF]};
  }
  // The addresses of the bytes the task wrote, in order.
  std::vector<unsigned> WrittenAddresses() const {
    std::vector<unsigned> written;
    unsigned selected = 0;
    for (const ControlRecord& r : host->Requests()) {
      if (r.setup.bRequest != uvcrequest::kSetCur) continue;
      const unsigned selector = r.setup.wValue >> 8;
      if ((r.setup.wIndex >> 8) != cameraid::kTestDebugUnit) continue;
      if (selector == 3) selected = r.data.at(0) | r.data.at(1) << 8;
      if (selector == 4) written.push_back(selected);
    }
    return written;
  }

  // The addresses the task selected, in order.
  std::vector<unsigned> AddressWrites() const {
    std::vector<unsigned> addresses;
    for (const ControlRecord& r : host->Xu(uvcrequest::kSetCur, cameraid::kTestDebugUnit, 3)) {
      addresses.push_back(r.data.at(0) | r.data.at(1) << 8);
    }
    return addresses;
  }
  std::vector<ControlRecord> ByteWrites() const {
    return host->Xu(uvcrequest::kSetCur, cameraid::kTestDebugUnit, 4);
  }
  std::size_t Reboots() const {
    return host->Xu(uvcrequest::kSetCur, cameraid::kPeripheralControlUnit, 17).size();
  }
};

TEST_F(EepromTaskTest, ImageCheck) {
  struct Case {
    const char* name;
    std::string image;
    std::vector<LogLine> lines;
  };
  const LogLine unparsable{LogLevel::Error,
                           "Video EEPROM image verification failed: Unable to parse image."};
  const LogLine noSignature{LogLevel::Error,
                            "Video EEPROM image verification failed: Unable to read signature."};
  std::string offByOne = Record('1', 0x0000, {0xAA, 0x55});
  offByOne.back() = offByOne.back() == '0' ? '1' : static_cast<char>(offByOne.back() - 1);
  const std::string good = EepromImage();
  const Case cases[] = {
      {"blank in a line", good + "S1 \r\n", {unparsable}},
      {"colon in a line", ":" + good, {unparsable}},
      {"checksum off by one",
       Block({}) + "S0030000FC\n" + offByOne + "\nS9030000FC\n",
       {unparsable}},
      {"unknown record type", Block({}) + Record('5', 0x0001, {}) + "\n", {unparsable}},
      {"empty image", "", {{LogLevel::Error, "Unable to read firmware image data."}, unparsable}},
      {"no byte at 0x0000", Block({{0x0001, {0x55}}}), {noSignature}},
      {"no byte at 0x0001", Block({{0x0000, {0xAA}}}), {noSignature}},
      {"records after the last S9 only",
       Block({}) + Record('1', 0x0000, {0xAA, 0x55}) + "\n",
       {noSignature}},
      {"final S9 without line break",
       "S0030000FC\n" + Record('1', 0x0000, {0xAA, 0x55}) + "\nS9030000FC",
       {noSignature}},
      {"wrong signature",
       Block({{0x0000, {0xAA, 0x56}}}),
       {{LogLevel::Error, "Video EEPROM image verification failed: Invalid signature."}}},
      // Checked as written: a record that would wrap past 0xFFFF onto the signature, and a
      // second record that gives the signature or the version other bytes.
      {"record wraps past 0xFFFF",
       Block({{0x0000, {0xAA, 0x55}}, {0xFFF8, std::vector<unsigned>(16, 0x00)}}),
       {{LogLevel::Error,
         "Video EEPROM image verification failed: The record of 16 bytes at "
         "address 0xfff8 runs past address 0xffff."}}},
      {"signature rewritten",
       Block({{0x0000, {0xAA, 0x55}}, {0x0000, {0x00}}}),
       {{LogLevel::Error,
         "Video EEPROM image verification failed: Two records give address "
         "0x0000 different values."}}},
      {"version rewritten in a later block",
       EepromImage() + Block({{0x000F, {0x09, 0x09}}}),
       {{LogLevel::Error,
         "Video EEPROM image verification failed: Two records give address "
         "0x000f different values."}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    auto task = Task(c.image);
    EXPECT_FALSE(task->GetImageInfo().valid);
    EXPECT_EQ(log.Lines(), c.lines);
  }
}

TEST_F(EepromTaskTest, ImageVersion) {
  struct Case {
    const char* name;
    std::string image;
    std::string version;
    bool warning;
  };
  const Case cases[] = {
      {"1.5 across two records", EepromImage(), "1.5", false},
      {"version bytes in a later block",
       Block({{0x0000, {0xAA, 0x55}}}) + Block({{0x000F, {0x07, 0x02}}}), "2.7", false},
      {"version repeated with its values",
       Block({{0x0000, {0xAA, 0x55}}, {0x000F, {0x09, 0x03}}, {0x0010, {0x03}}}), "3.9", false},
      {"lower-case hex digits", LowerCaseHex(EepromImage()), "1.5", false},
      {"no version bytes", Block({{0x0000, {0xAA, 0x55}}}), "", true},
      {"only the major byte", Block({{0x0000, {0xAA, 0x55}}, {0x0010, {0x01}}}), "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    auto task = Task(c.image);
    const ImageInfo info = task->GetImageInfo();
    ASSERT_TRUE(info.valid) << ::testing::PrintToString(log.Lines());
    EXPECT_EQ(info.version, c.version);
    EXPECT_TRUE(log.Has(LogLevel::Debug, "Video EEPROM image verification succeeded."));
    EXPECT_EQ(log.Has(LogLevel::Warning, "Unable to read version information from image."),
              c.warning);
  }
}

// What the camera holds is read first, without pauses; then the image's bytes in address order
// with the brand at its place, each read back once the last write had its pause; the version
// bytes after all of them, read back in turn. A camera that holds none of the image's values
// gets every byte written.
TEST_F(EepromTaskTest, UpdateWritesAndReadsBackEveryByteAndTheVersionLast) {
  LoadCameraHolding([](unsigned, std::uint8_t value) { return value ^ 0xFF; });
  auto task = Task();
  SampleProgressOf(*task);
  ASSERT_TRUE(Update(*task));

  std::vector<unsigned> body;
  for (const S1& record : EepromImageRecords()) {
    for (std::size_t i = 0; i < record.data.size(); ++i) {
      const unsigned address = record.address + static_cast<unsigned>(i);
      if (address != 0x000F && address != 0x0010) body.push_back(address);
    }
  }
  body.push_back(0x0121);                 // the brand, after the image's last byte at 0x00AF
  std::vector<unsigned> expected = body;  // read before
  expected.insert(expected.end(), {0x000F, 0x0010});
  expected.insert(expected.end(), body.begin(), body.end());  // written
  expected.insert(expected.end(), body.begin(), body.end());  // read back
  expected.insert(expected.end(), {0x000F, 0x0010, 0x000F, 0x0010});
  EXPECT_EQ(AddressWrites(), expected);
  EXPECT_EQ(ByteWrites().size(), body.size() + 2);
  EXPECT_EQ(bus->Camera("cam")->Counters().getCur["TXU_EEPROM_ACCESS"], 2 * (body.size() + 2));

  const std::vector<std::uint8_t> eeprom = Eeprom();
  for (const S1& record : EepromImageRecords()) {
    for (std::size_t i = 0; i < record.data.size(); ++i)
      EXPECT_EQ(eeprom.at(record.address + i), record.data[i]);
  }
  EXPECT_EQ(eeprom.at(0x0121), 0xBB);  // never detected: the Zentrova brand
  EXPECT_EQ(Reboots(), 1u);

  // 20 ms before every write, and once before each of the two read-back rounds; none for the
  // reads before.
  EXPECT_EQ(Slept(), (kEepromImageDataBytes + 1 + 2) * 20ms);

  // The progress follows the writes up to 90: nothing before the first, most of it before the
  // version bytes.
  const auto writes = ByteWrites();
  EXPECT_EQ(writes.front().sample, 0);
  for (std::size_t i = 1; i < writes.size(); ++i) EXPECT_LE(writes[i - 1].sample, writes[i].sample);
  EXPECT_EQ(writes[writes.size() - 2].sample, 83);  // 31 of 33 bytes: 93 %
  EXPECT_EQ(writes.back().sample, 86);

  EXPECT_EQ(log.At(LogLevel::Info),
            (std::vector<std::string>{
                "Successfully opened video device.", "Sending EEPROM image data ...",
                "0 of 33 EEPROM bytes already held the image's values; writing 33.",
                "Done sending EEPROM image data."}));
  EXPECT_TRUE(log.Has(LogLevel::Debug, "Video device EEPROM image is 32 bytes."));
  EXPECT_TRUE(log.At(LogLevel::Error).empty());
  EXPECT_EQ(task->GetErrorCode(), errorcode::kNone);
}

// Only the bytes the camera does not hold are written, with their pauses and read-backs, the
// version still last; a byte that cannot be read is taken as different and written.
TEST_F(EepromTaskTest, WritesOnlyTheBytesTheCameraDoesNotHold) {
  struct Case {
    const char* name;
    std::function<int(unsigned, std::uint8_t)> held;
    int failedReads;  // the first reads of TXU_EEPROM_ACCESS fail (addresses 0x0000, 0x0001, ...)
    bool failFirstSelection;  // the first TXU_EEPROM_ADDRESS write fails (address 0x0000)
    std::vector<unsigned> written;
    std::string line;
    std::chrono::milliseconds slept;  // 20 ms per write and per read-back round, none per read
  };
  const auto allButVersion = [](unsigned address, std::uint8_t value) -> int {
    if (address == 0x000F) return 0x09;  // a camera at 0.9
    if (address == 0x0010) return 0x00;
    return value;
  };
  const auto everything = [](unsigned, std::uint8_t value) -> int { return value; };
  const Case cases[] = {
      {"holds the image but the version",
       allButVersion,
       0,
       false,
       {0x000F, 0x0010},
       "31 of 33 EEPROM bytes already held the image's values; writing 2.",
       60ms},
      {"holds the image but the brand",
       [](unsigned address, std::uint8_t value) -> int { return address == 0x0121 ? 0xAA : value; },
       0,
       false,
       {0x0121},
       "32 of 33 EEPROM bytes already held the image's values; writing 1.",
       40ms},
      {"holds all of it",
       everything,
       0,
       false,
       {},
       "33 of 33 EEPROM bytes already held the image's values; writing 0.",
       0ms},
      {"three reads fail",
       allButVersion,
       3,
       false,
       {0x0000, 0x0001, 0x0002, 0x000F, 0x0010},
       "28 of 33 EEPROM bytes already held the image's values; writing 5.",
       140ms},
      {"an address selection fails",
       allButVersion,
       0,
       true,
       {0x0000, 0x000F, 0x0010},
       "30 of 33 EEPROM bytes already held the image's values; writing 3.",
       100ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    LoadCameraHolding(c.held);
    if (c.failedReads > 0) host->FailNext(GetCurOf(cameraid::kTestDebugUnit, 4), c.failedReads);
    if (c.failFirstSelection) host->FailNext(SetCurOf(cameraid::kTestDebugUnit, 3), 1);
    auto task = Task();
    const auto sleptBefore = Slept();
    ASSERT_TRUE(Update(*task));
    EXPECT_EQ(Slept() - sleptBefore, c.slept);
    EXPECT_EQ(WrittenAddresses(), c.written);
    EXPECT_TRUE(log.Has(LogLevel::Info, c.line))
        << ::testing::PrintToString(log.At(LogLevel::Info));
    EXPECT_TRUE(log.At(LogLevel::Error).empty())
        << ::testing::PrintToString(log.At(LogLevel::Error));
    const std::vector<std::uint8_t> eeprom = Eeprom();
    for (const S1& record : EepromImageRecords()) {
      for (std::size_t i = 0; i < record.data.size(); ++i)
        EXPECT_EQ(eeprom.at(record.address + i), record.data[i]) << record.address + i;
    }
    EXPECT_EQ(eeprom.at(0x0121), 0xBB);
    EXPECT_EQ(Reboots(), 1u);
  }
}

// A run that ended half way (its last byte kept failing) leaves the version as it was; the run
// after it finds the bytes already written and writes only those left, the version last.
TEST_F(EepromTaskTest, ARunAfterAnInterruptedOneWritesOnlyTheBytesLeft) {
  LoadCamera({{"faults", {{"eepromWriteFailures", {{"0x00AB", 3}}}}}});
  auto task = Task();
  EXPECT_FALSE(Update(*task));
  EXPECT_EQ(task->GetErrorCode(), errorcode::kEepromSendDataFail);
  EXPECT_EQ(Eeprom().at(0x0F), 0x04);  // still 1.4
  EXPECT_TRUE(
      log.Has(LogLevel::Info, "4 of 33 EEPROM bytes already held the image's values; writing 29."));

  log.Clear();
  host->ClearRequests();
  task->Reset();
  ASSERT_TRUE(Update(*task));
  EXPECT_EQ(WrittenAddresses(), (std::vector<unsigned>{0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0x0F}));
  EXPECT_TRUE(
      log.Has(LogLevel::Info, "27 of 33 EEPROM bytes already held the image's values; writing 6."));
  const std::vector<std::uint8_t> eeprom = Eeprom();
  for (const S1& record : EepromImageRecords()) {
    for (std::size_t i = 0; i < record.data.size(); ++i)
      EXPECT_EQ(eeprom.at(record.address + i), record.data[i]) << record.address + i;
  }
}

// A failed write and a byte that reads back wrong each use one of the byte's three tries; a
// byte that still fails ends the update (130) before the version bytes, and nothing reboots.
TEST_F(EepromTaskTest, FailingByteWrites) {
  struct Case {
    const char* name;
    json faults;
    int lostWrites;  // writes of 0x00AB the camera answers without storing
    bool ok;
    std::vector<LogLine> lines;
  };
  const LogLine access{LogLevel::Error,
                       "Unable to write XU control 'TXU_EEPROM_ACCESS': " + kStalled};
  const LogLine twoLeft{
      LogLevel::Warning,
      "Failure to write EEPROM byte at address 0x00ab. Retrying (2 attempts left) ..."};
  const LogLine oneLeft{
      LogLevel::Warning,
      "Failure to write EEPROM byte at address 0x00ab. Retrying (1 attempts left) ..."};
  const LogLine lastTry{LogLevel::Error, "Failure to write EEPROM byte at address 0x00ab."};
  const LogLine sendFailed{LogLevel::Error,
                           "Unable to update video EEPROM: Failed to send image data."};
  const auto failures = [](int n) { return json{{"eepromWriteFailures", {{"0x00AB", n}}}}; };
  const Case cases[] = {
      {"write fails once", failures(1), 0, true, {access, twoLeft}},
      {"write fails twice", failures(2), 0, true, {access, twoLeft, access, oneLeft}},
      {"write fails three times",
       failures(3),
       0,
       false,
       {access, twoLeft, access, oneLeft, access, lastTry, sendFailed}},
      {"write lost once",
       json::object(),
       1,
       true,
       {{LogLevel::Error, "EEPROM byte at address 0x00ab reads back 0xff instead of 0xab."},
        twoLeft}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    LoadCamera({{"faults", c.faults}});
    if (c.lostWrites > 0) {
      // The 24th byte written is 0x00AB (13 + 7 + 3 bytes before it: the camera holds the
      // signature already, and the version bytes are held back).
      host->FailNext(Nth(SetCurOf(cameraid::kTestDebugUnit, 4), 24), c.lostWrites,
                     platform::usbresult::kSuccess);
    }
    const std::vector<std::uint8_t> before = Eeprom();
    auto task = Task();
    EXPECT_EQ(Update(*task), c.ok);
    EXPECT_EQ(task->GetErrorCode(), c.ok ? errorcode::kNone : errorcode::kEepromSendDataFail);

    std::vector<LogLine> faults;
    for (const LogLine& line : log.Lines()) {
      if (line.level == LogLevel::Error || line.level == LogLevel::Warning) faults.push_back(line);
    }
    EXPECT_EQ(faults, c.lines);
    const std::vector<std::uint8_t> after = Eeprom();
    EXPECT_EQ(after.at(0xAB), c.ok ? 0xAB : before.at(0xAB));
    // A failed update ends at the failing byte: what follows, and the version, stay as they were.
    EXPECT_EQ(after.at(0xAC), c.ok ? 0xAC : before.at(0xAC));
    EXPECT_EQ(after.at(0x0F), c.ok ? 0x05 : before.at(0x0F));
    EXPECT_EQ(after.at(0x10), c.ok ? 0x01 : before.at(0x10));
    EXPECT_EQ(Reboots(), c.ok ? 1u : 0u);
  }
}

// Only the camera's out-of-range answer (request error code 4) puts an address outside its
// window: that byte is skipped with its warnings, unless the image cannot do without it. Any
// other failure of the address write is a failed write: retried, then the send fails (130).
TEST_F(EepromTaskTest, RefusedAddresses) {
  struct Case {
    const char* name;
    json faults;
    std::string image;
    std::uint32_t hostFailure;  // the host fails the address writes of 0x00AB itself (0: no)
    bool ok;
    std::vector<std::string> errors;
  };
  const std::string addressFailure = "Unable to write XU control 'TXU_EEPROM_ADDRESS': ";
  const auto tries = [&](const std::string& address, const std::string& code, int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back(addressFailure + code);
    if (count == 3) lines.push_back("Failure to write EEPROM byte at address 0x" + address + ".");
    return lines;
  };
  const std::string sendFailed = "Unable to update video EEPROM: Failed to send image data.";
  std::vector<std::string> missingUnit = tries("0000", " (Error: 0x0)", 3);
  missingUnit.push_back(sendFailed);
  std::vector<std::string> stalled = tries("00ab", kStalled, 3);
  stalled.push_back(sendFailed);
  std::vector<std::string> timedOut = tries("00ab", " (Error: 0xE00002D6)", 3);
  timedOut.push_back(sendFailed);
  const Case cases[] = {
      // The camera's EEPROM ends at 0x01FF.
      {"a byte beyond the window", json::object(),
       Block({{0x0000, {0xAA, 0x55}}, {0x000F, {0x05, 0x01}}, {0x0300, {0x33}}}), 0, true,
       tries("0300", kStalled, 3)},
      {"no EEPROM unit",
       {{"missingUnits", {"ZENTROVA_TEST_DEBUG"}}},
       EepromImage(),
       0,
       false,
       missingUnit},
      // Refused as the wrong state: the read before and three tries.
      {"address refused four times",
       {{"eepromAddressFailures", {{"0x00AB", 4}}}},
       EepromImage(),
       0,
       false,
       stalled},
      {"address refused three times",
       {{"eepromAddressFailures", {{"0x00AB", 3}}}},
       EepromImage(),
       0,
       true,
       tries("00ab", kStalled, 2)},
      {"address write times out", json::object(), EepromImage(), platform::usbresult::kTimeout,
       false, timedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    LoadCamera({{"faults", c.faults}});
    if (c.hostFailure != 0) {
      // The address writes of the three tries of 0x00AB: after the 33 reads before and the 23
      // bytes written before it.
      host->FailNext(
          [match = SetCurOf(cameraid::kTestDebugUnit, 3),
           seen = std::make_shared<int>(0)](const platform::ControlSetup& setup) {
            if (!match(setup)) return false;
            ++*seen;
            return *seen >= 57 && *seen <= 59;
          },
          3, c.hostFailure);
    }
    auto task = Task(c.image);
    EXPECT_EQ(Update(*task), c.ok);
    EXPECT_EQ(log.At(LogLevel::Error), c.errors);
    EXPECT_EQ(task->GetErrorCode(), c.ok ? errorcode::kNone : errorcode::kEepromSendDataFail);
    EXPECT_EQ(Reboots(), c.ok ? 1u : 0u);
    EXPECT_EQ(Eeprom().at(0x10), 0x01);
    EXPECT_EQ(Eeprom().at(0x0F), c.ok ? 0x05 : 0x04);  // the version only when all went in
  }
}

// A reboot that fails, or a camera without the reboot unit, fails the update: the EEPROM holds
// the image, but the camera does not restart with it.
TEST_F(EepromTaskTest, FailedOrMissingRebootFailsTheUpdate) {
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
    EXPECT_EQ(log.At(LogLevel::Error),
              (std::vector<std::string>{"Unable to reboot device: " + code,
                                        "Unable to update video EEPROM: Reboot failed."}));
    EXPECT_EQ(task->GetErrorCode(), errorcode::kEepromSendDataFail);
  }
}

TEST_F(EepromTaskTest, UpdateRefusals) {
  struct Case {
    const char* name;
    bool camera;
    std::string image;
    bool starts;
    std::vector<std::string> errors;
    int code;
  };
  // An image that does not pass its check no longer reaches the task's update: the task base
  // checks the image before any device work and refuses to start, with the task's code for
  // invalid EEPROM data.
  const std::string refused =
      "Firmware image MEMORY does not pass its check; the task does not start.";
  const Case cases[] = {
      {"no camera",
       false,
       EepromImage(),
       true,
       {"Unable to update video EEPROM: Device is unavailable."},
       errorcode::kEepromNotAvailable},
      {"image does not parse",
       true,
       EepromImage() + "S1 \n",
       false,
       {"Video EEPROM image verification failed: Unable to parse image.", refused},
       errorcode::kEepromInvalidData},
      {"record wraps past 0xFFFF",
       true,
       EepromImage() + Block({{0xFFF8, std::vector<unsigned>(16, 0)}}),
       false,
       {"Video EEPROM image verification failed: The record of 16 bytes at address 0xfff8 runs "
        "past address 0xffff.",
        refused},
       errorcode::kEepromInvalidData},
      {"records disagree",
       true,
       EepromImage() + Block({{0x0000, {0x00}}}),
       false,
       {"Video EEPROM image verification failed: Two records give address 0x0000 different values.",
        refused},
       errorcode::kEepromInvalidData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadBus(c.camera ? json::array({CameraEntry()}) : json::array());
    auto task = Task(c.image);
    task->GetImageInfo();
    log.Clear();
    if (c.starts) {
      EXPECT_FALSE(Update(*task, false));
    } else {
      EXPECT_FALSE(task->PerformUpdate());
    }
    EXPECT_EQ(log.At(LogLevel::Error), c.errors);
    EXPECT_EQ(task->GetErrorCode(), c.code);
    EXPECT_TRUE(ByteWrites().empty());
  }
}

TEST_F(EepromTaskTest, AnImageNeverListedIsCheckedAtTheStartAndWritten) {
  // The task base verifies the image when the update starts, so the update never meets an
  // image it has not parsed (before, such a run ended "Image data is invalid", 129).
  LoadCamera();
  auto task = Task();
  EXPECT_TRUE(Update(*task, false));
  EXPECT_FALSE(ByteWrites().empty());
  EXPECT_EQ(log.At(LogLevel::Error), std::vector<std::string>{});
}

TEST_F(EepromTaskTest, BrandDetectionAndItsRestore) {
  struct Case {
    json brand;
    bool detected;          // the result of the detection
    bool isMiravolt;        // what it reports
    std::uint8_t restored;  // what the following update writes back
  };
  const Case cases[] = {
      {"miravolt", true, true, 0xAA},
      {"zentrova", true, false, 0xBB},
      {"0x7F", true, false, 0xBB},
      {"none", false, false, 0xBB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.brand.dump());
    log.Clear();
    LoadCamera({{"eeprom", {{"version", "1.4"}, {"brand", c.brand}}}});
    auto task = Task();
    bool isMiravolt = !c.isMiravolt;
    EXPECT_EQ(task->DetectIsMiravolt(isMiravolt), c.detected);
    EXPECT_EQ(isMiravolt, c.isMiravolt);
    EXPECT_EQ(log.Has(LogLevel::Info, "Unable to find device brand in EEPROM. Assume Zentrova!"),
              !c.detected);
    EXPECT_EQ(AddressWrites(), std::vector<unsigned>{0x0121});
    EXPECT_EQ(bus->Camera("cam")->Counters().getCur["TXU_EEPROM_ACCESS"], 1u);

    ASSERT_TRUE(Update(*task));
    EXPECT_EQ(Eeprom().at(0x0121), c.restored);
  }
}

TEST_F(EepromTaskTest, FailedDetectionKeepsTheBrandDetectedBefore) {
  LoadCamera({{"eeprom", {{"version", "1.4"}, {"brand", "miravolt"}}}});
  auto task = Task();
  bool isMiravolt = false;
  ASSERT_TRUE(task->DetectIsMiravolt(isMiravolt));
  ASSERT_TRUE(isMiravolt);
  // The camera now answers 0x00: the detection fails and the earlier brand stays.
  LoadCamera({{"eeprom", {{"version", "1.4"}, {"brand", "none"}}}});
  EXPECT_FALSE(task->DetectIsMiravolt(isMiravolt));
  EXPECT_FALSE(isMiravolt);
  ASSERT_TRUE(Update(*task));
  EXPECT_EQ(Eeprom().at(0x0121), 0xAA);
}

TEST_F(EepromTaskTest, BrandDetectionFailures) {
  struct Case {
    const char* name;
    bool camera;
    json faults;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"no camera", false, json::object(), {}},
      {"unit missing",
       true,
       {{"missingUnits", {"ZENTROVA_TEST_DEBUG"}}},
       {"Unable to read XU control 'TXU_EEPROM_ADDRESS':  (Error: 0x0)"}},
      {"empty reply", true, {{"replyLength", {{"TXU_EEPROM_ACCESS", 0}}}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    LoadBus(c.camera
                ? json::array({CameraEntry({{"eeprom", {{"version", "1.4"}, {"brand", "miravolt"}}},
                                            {"faults", c.faults}})})
                : json::array());
    auto task = Task();
    bool isMiravolt = true;
    EXPECT_FALSE(task->DetectIsMiravolt(isMiravolt));
    EXPECT_FALSE(isMiravolt);
    const auto errors = log.At(LogLevel::Error);
    if (std::string(c.name) == "empty reply") {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].rfind("Unable to read XU control 'TXU_EEPROM_ACCESS': ", 0), 0u)
          << errors[0];
    } else {
      EXPECT_EQ(errors, c.errors);
    }
  }
}

TEST_F(EepromTaskTest, SettingTheBrand) {
  LoadCamera();
  auto task = Task();
  EXPECT_TRUE(task->SetMiravoltInfo(true));
  EXPECT_EQ(Eeprom().at(0x0121), 0xAA);
  EXPECT_EQ(Slept(), 0ms);
  ASSERT_TRUE(Update(*task));
  EXPECT_EQ(Eeprom().at(0x0121), 0xAA);  // the update puts back the brand that was set

  EXPECT_TRUE(task->SetMiravoltInfo(false));
  EXPECT_EQ(Eeprom().at(0x0121), 0xBB);

  LoadCamera({{"faults", {{"eepromWriteFailures", {{"0x0121", 1}}}}}});
  EXPECT_FALSE(task->SetMiravoltInfo(true));
  EXPECT_EQ(log.At(LogLevel::Error).back(),
            "Unable to write XU control 'TXU_EEPROM_ACCESS': " + kStalled);

  LoadBus(json::array());
  EXPECT_FALSE(task->SetMiravoltInfo(true));
}

}  // namespace
}  // namespace zentrova::fwupdate::backend
