// The console updater against every fault the virtual camera can be given, for each of the
// three tasks in turn: the exit status, the last Error line that says why, and what the camera
// holds afterwards. A run that ends in 0 must leave the camera showing the image's version.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/ConsoleFixture.h"

namespace zentrova::e2e {
namespace {

enum class Task { Video, Eeprom, Ble };

const char* TaskName(Task task) {
  switch (task) {
    case Task::Video: return "video";
    case Task::Eeprom: return "eeprom";
    case Task::Ble: return "ble";
  }
  return "";
}

// The sample camera and the bundle's images.
struct Versions {
  std::string video, eeprom, ble;
};
const Versions kCameraVersions{"2.2.100", "1.4", "3.7"};
const Versions kImageVersions{"2.3.159", "1.5", "3.8"};

const std::string& Of(const Versions& versions, Task task) {
  switch (task) {
    case Task::Video: return versions.video;
    case Task::Eeprom: return versions.eeprom;
    case Task::Ble: break;
  }
  return versions.ble;
}

// How a run of one task ends.
struct Outcome {
  int status;
  std::string cause;  // the last Error line, without "ERROR: " ("" for none)
  bool installed;     // the camera then holds the image's version of the task
};

struct Fault {
  const char* name;
  json faults;
  Outcome video, eeprom, ble;
};

const Outcome kDone{0, "", true};
Outcome Done(std::string cause) { return {0, std::move(cause), true}; }
Outcome Failed(std::string cause) { return {1, std::move(cause), false}; }
// The task did all it could and the camera holds the image, yet the run cannot say the camera
// runs it.
Outcome Unconfirmed(std::string cause) { return {1, std::move(cause), true}; }
Outcome Nothing(std::string cause) { return {2, std::move(cause), false}; }

const std::string kInitFailed = "Unable to update video device: Initiation failed.";
const std::string kSendFailed = "Unable to update video device: Failed to send image data.";
const std::string kFinalizeFailed = "Unable to update video device: Finalization failed.";
const std::string kRebootFailed = "Unable to update video device: Reboot failed.";
const std::string kEepromSendFailed = "Unable to update video EEPROM: Failed to send image data.";
const std::string kEepromRebootFailed = "Unable to update video EEPROM: Reboot failed.";
const std::string kNoUnit = " (Error: 0x0)";

std::string Invalid(const std::string& control) {
  return "Invalid data while reading XU control '" + control + "'.";
}
std::string Unreadable(const std::string& control) {
  return "Unable to read XU control '" + control + "': " + kNoUnit;
}
std::string Shows(const char* task, const std::string& shown, const std::string& expected) {
  return std::string("Task '") + task + "': Zentrova Corso reports " + shown +
         " after the update; expected " + expected + ".";
}
std::string Away(const char* task, const std::string& expected) {
  return std::string("Task '") + task +
         "': the device did not come back within 30 seconds after the update; expected "
         "version " +
         expected + ".";
}

// Every EEPROM address of the sample camera, failing every write.
json EveryEepromWriteFails() {
  json failures = json::object();
  for (int address = 0; address < 0x200; ++address) failures[std::to_string(address)] = 3;
  return failures;
}

std::vector<Fault> Faults() {
  const char* video = "Update video device";
  const char* eeprom = "Update Video EEPROM";
  const char* ble = "Update Video BLE";
  return {
      {"none", json::object(), kDone, kDone, kDone},
      {"rejectStart video", {{"rejectStart", {"video"}}}, Failed(kInitFailed), kDone, kDone},
      {"rejectStart ble", {{"rejectStart", {"ble"}}}, kDone, kDone, Failed(kInitFailed)},
      {"finalize fails video",
       {{"finalize", {{"video", {{"result", "fail"}}}}}},
       Failed(kFinalizeFailed),
       kDone,
       kDone},
      {"finalize fails ble",
       {{"finalize", {{"ble", {{"result", "fail"}}}}}},
       kDone,
       kDone,
       Failed(kFinalizeFailed)},
      {"finalize never ends",
       {{"finalize", {{"video", {{"result", "never"}}}, {"ble", {{"result", "never"}}}}}},
       Failed(kFinalizeFailed),
       kDone,
       Failed(kFinalizeFailed)},
      {"finalize busy 3 polls",
       {{"finalize", {{"video", {{"busyPolls", 3}}}, {"ble", {{"busyPolls", 3}}}}}},
       kDone,
       kDone,
       kDone},
      // The main firmware's poll tries a failed status read twice more; the BLE poll does not.
      {"statusReadFailures 1", {{"statusReadFailures", 1}}, kDone, kDone, Failed(kFinalizeFailed)},
      {"statusReadFailures 3",
       {{"statusReadFailures", 3}},
       Failed(kFinalizeFailed),
       kDone,
       Failed(kFinalizeFailed)},
      // Two failed writes of one byte, and the third goes through.
      {"eepromWriteFailures 2",
       {{"eepromWriteFailures", {{"0x0020", 2}}}},
       kDone,
       Done("Unable to write XU control 'TXU_EEPROM_ACCESS':  (Error: 0xE000404F)"),
       kDone},
      {"eepromWriteFailures 3",
       {{"eepromWriteFailures", {{"0x0020", 3}}}},
       kDone,
       Failed(kEepromSendFailed),
       kDone},
      {"every EEPROM write fails",
       {{"eepromWriteFailures", EveryEepromWriteFails()}},
       kDone,
       Failed(kEepromSendFailed),
       kDone},
      {"unplugAfterChunks 10",
       {{"unplugAfterChunks", 10}},
       Failed(kSendFailed),
       kDone,
       Failed(kSendFailed)},
      // The reply length the control has anyway: the run that once crashed at exit.
      {"replyLength IXU_FIRMWARE_VERSION 4",
       {{"replyLength", {{"IXU_FIRMWARE_VERSION", 4}}}},
       kDone,
       kDone,
       kDone},
      // A version that cannot be read is no reason to update.
      {"replyLength IXU_FIRMWARE_VERSION 5",
       {{"replyLength", {{"IXU_FIRMWARE_VERSION", 5}}}},
       Nothing(Invalid("IXU_FIRMWARE_VERSION")),
       Done(Invalid("IXU_FIRMWARE_VERSION")),
       Done(Invalid("IXU_FIRMWARE_VERSION"))},
      {"replyLength IXU_EEPROM_VERSION 3",
       {{"replyLength", {{"IXU_EEPROM_VERSION", 3}}}},
       Done(Invalid("IXU_EEPROM_VERSION")),
       Nothing(Invalid("IXU_EEPROM_VERSION")),
       Done(Invalid("IXU_EEPROM_VERSION"))},
      {"replyLength IXU_VBLE_VERSION 2",
       {{"replyLength", {{"IXU_VBLE_VERSION", 2}}}},
       Done(Invalid("IXU_VBLE_VERSION")),
       Done(Invalid("IXU_VBLE_VERSION")),
       Nothing(Invalid("IXU_VBLE_VERSION"))},
      {"replyLength AITXU_GET_MMP_RESULT 0",
       {{"replyLength", {{"AITXU_GET_MMP_RESULT", 0}}}},
       Failed(kInitFailed),
       kDone,
       Failed(kInitFailed)},
      // Nothing written can be read back.
      {"replyLength TXU_EEPROM_ACCESS 0",
       {{"replyLength", {{"TXU_EEPROM_ACCESS", 0}}}},
       kDone,
       Failed(kEepromSendFailed),
       kDone},
      {"rebootFails",
       {{"rebootFails", true}},
       Failed(kRebootFailed),
       Unconfirmed(kEepromRebootFailed),
       Failed(kRebootFailed)},
      {"rebootKeepsFirmware",
       {{"rebootKeepsFirmware", true}},
       Failed(Shows(video, kCameraVersions.video, kImageVersions.video)),
       kDone,
       Failed(Shows(ble, kCameraVersions.ble, kImageVersions.ble))},
      {"staysAwayAfterReboot",
       {{"staysAwayAfterReboot", true}},
       Unconfirmed(Away(video, kImageVersions.video)),
       Unconfirmed(Away(eeprom, kImageVersions.eeprom)),
       Unconfirmed(Away(ble, kImageVersions.ble))},
      {"missing ZENTROVA_TEST_DEBUG",
       {{"missingUnits", {"ZENTROVA_TEST_DEBUG"}}},
       kDone,
       Failed(kEepromSendFailed),
       kDone},
      // Without the version unit no task can tell whether its image is newer.
      {"missing ZENTROVA_DEVICE_INFO",
       {{"missingUnits", {"ZENTROVA_DEVICE_INFO"}}},
       Nothing(Unreadable("IXU_VBLE_VERSION")),
       Nothing(Unreadable("IXU_VBLE_VERSION")),
       Nothing(Unreadable("IXU_VBLE_VERSION"))},
      {"missing AIT_CUSTOM",
       {{"missingUnits", {"AIT_CUSTOM"}}},
       Failed(kInitFailed),
       kDone,
       Failed(kInitFailed)},
      {"missing PERIPHERAL_CONTROL",
       {{"missingUnits", {"PERIPHERAL_CONTROL"}}},
       Failed(kRebootFailed),
       Unconfirmed(kEepromRebootFailed),
       Failed(kRebootFailed)},
  };
}

struct Row {
  Fault fault;
  Task task;
  const Outcome& Expected() const {
    switch (task) {
      case Task::Video: return fault.video;
      case Task::Eeprom: return fault.eeprom;
      case Task::Ble: break;
    }
    return fault.ble;
  }
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.fault.name << " x " << TaskName(row.task);
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (const Fault& fault : Faults()) {
    for (Task task : {Task::Video, Task::Eeprom, Task::Ble}) rows.push_back({fault, task});
  }
  return rows;
}

// The last Error line, less the verdicts that follow every failure. Progress dots may come
// before a line.
std::string LastCause(const std::string& out) {
  std::istringstream lines(out);
  std::string line, cause;
  const std::string prefix = "ERROR: ";
  while (std::getline(lines, line)) {
    line.erase(0, line.find_first_not_of('.'));
    if (line.rfind(prefix, 0) != 0) continue;
    const std::string text = line.substr(prefix.size());
    if (text == "ERROR: Update failed.") continue;
    if (text.rfind("Task '", 0) == 0 &&
        (EndsWith(text, "' failed.") || EndsWith(text, "' failed to start."))) {
      continue;
    }
    cause = text;
  }
  return cause;
}

// The EEPROM version the camera's flash holds: its bytes once written back, else its entry.
std::string EepromVersion(const json& camera) {
  if (!camera.contains("eepromBytes")) return camera["eeprom"]["version"];
  const std::string hex = camera["eepromBytes"];
  const auto byte = [&](std::size_t address) {
    return std::stoi(hex.substr(2 * address, 2), nullptr, 16);
  };
  return std::to_string(byte(0x10)) + "." + std::to_string(byte(0x0F));
}

class FaultMatrixTest : public ConsoleTest, public ::testing::WithParamInterface<Row> {
 protected:
  // Sanitizer builds also look for stack use after return, and at exit.
  EnvChanges Env() const {
    EnvChanges env = ConsoleTest::Env();
    const char* asan = std::getenv("ASAN_OPTIONS");
    env["ASAN_OPTIONS"] =
        std::string(asan != nullptr ? asan : "") + ":detect_stack_use_after_return=1";
    return env;
  }
};

TEST_P(FaultMatrixTest, ExitStatusCauseAndCameraState) {
  const Row& row = GetParam();
  const Outcome& expected = row.Expected();
  // Only the task of the row has an older version on the camera.
  json scenario = Scenario();
  json& camera = Camera(scenario);
  Versions start = kImageVersions;
  if (row.task == Task::Video) start.video = kCameraVersions.video;
  if (row.task == Task::Eeprom) start.eeprom = kCameraVersions.eeprom;
  if (row.task == Task::Ble) start.ble = kCameraVersions.ble;
  camera["video"] = start.video;
  camera["ble"] = start.ble;
  camera["eeprom"]["version"] = start.eeprom;
  camera["faults"] = row.fault.faults;
  Write(scenario);

  const std::vector<std::string> args = {kBinary, "--silentupdate"};
  const ProcessResult r = RunProcess(args, Env());
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.err, "");

  json after;
  ASSERT_NO_THROW(after = Scenario()) << "the camera's flash is not valid JSON";
  const json& flash = Camera(after);
  const std::string shown = row.task == Task::Video    ? flash["video"].get<std::string>()
                            : row.task == Task::Eeprom ? EepromVersion(flash)
                                                       : flash["ble"].get<std::string>();
  const std::string& image = Of(kImageVersions, row.task);
  // The rule every row keeps: success only when the camera shows the image's version.
  if (r.status == 0) {
    EXPECT_EQ(shown, image) << "false success: exit 0, the camera holds " << shown;
  }
  if (r.status == 0 && expected.status != 0) ADD_FAILURE() << "false success: the run must fail";

  EXPECT_EQ(r.status, expected.status) << r.out;
  EXPECT_EQ(LastCause(r.out), expected.cause) << r.out;
  EXPECT_EQ(shown, expected.installed ? image : Of(start, row.task));
  if (expected.status == 0) {
    EXPECT_TRUE(EndsWith(r.out, "Info: Update successful.\n")) << r.out;
  }
  // The other parts are left as they were.
  for (Task other : {Task::Video, Task::Eeprom, Task::Ble}) {
    if (other == row.task) continue;
    const std::string version = other == Task::Video    ? flash["video"].get<std::string>()
                                : other == Task::Eeprom ? EepromVersion(flash)
                                                        : flash["ble"].get<std::string>();
    EXPECT_EQ(version, Of(start, other)) << TaskName(other);
  }
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  std::string name = std::string(info.param.fault.name) + "_" + TaskName(info.param.task);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryFault, FaultMatrixTest, ::testing::ValuesIn(Rows()), RowName);

}  // namespace
}  // namespace zentrova::e2e
