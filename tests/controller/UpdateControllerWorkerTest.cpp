// The worker's pass over the tasks: order, waits, failures and the per-kind retry rules, read
// from the journal of log lines and task calls (with the manual clock's time at each start).
#include <algorithm>
#include <cctype>
#include <ostream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/ErrorCode.h"
#include "controller/UpdateController.h"
#include "tests/controller/ControllerFixture.h"

namespace zentrova::fwupdate::testing {
namespace {

namespace errorcode = util::errorcode;

// Drives the controller through whole update passes with scripted fake tasks and compares the
// outcome with tables of expected results. Each table row becomes one test: the tasks are added,
// the update is started, and the result, the journal and the time slept on the manual clock are
// checked. Small helpers build the expected journal lines, so a change in a log text is made in
// one place for many rows. The tests after the tables cover the check of the devices that follows
// a pass and the faults that can fail it.
struct TaskSpec {
  std::string id;
  std::string name;
  // One entry for each PerformUpdate call in turn; the last one repeats when there are more calls
  // than entries, so a single Fails() is enough for a task that fails every retry.
  std::vector<FakeRun> runs;
  bool enabled = true;
  std::optional<DeviceInfo> device{};            // what GetDeviceInfo reports at first
  std::optional<DeviceInfo> deviceAfterReset{};  // and after a Reset
};

struct WorkerCase {
  const char* name;
  std::vector<TaskSpec> tasks;
  bool updaterRelaunch;
  // The whole journal in order, compared for equality, so an extra, missing or moved line fails
  // the case.
  std::vector<std::string> journal;
  bool ok;
  // The sum of all waits in the pass. Three tasks at 8 s each give 24, which also shows that a
  // device confirmed at its first read adds no wait.
  int sleptSeconds;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name where
// it would otherwise dump the bytes of the struct. It has to stay in the same namespace as
// WorkerCase.
void PrintTo(const WorkerCase& c, std::ostream* out) { *out << c.name; }

// The name is left unset, which is why the codec's confirmation line says "the device" where a
// camera's says "Camera".
DeviceInfo Device(bool valid, std::string version) {
  DeviceInfo info;
  info.valid = valid;
  info.version = std::move(version);
  return info;
}

// The journal lines of a task that starts after the settle and completes.
std::vector<std::string> Completes(const std::string& id, const std::string& name, int at) {
  return {"Info: Starting task '" + name + "' ...",
          id + ".PerformUpdate @" + std::to_string(at) + "s", id + ".PerformUpdate ended",
          "Info: Successfully completed task '" + name + "'."};
}

// A pass without failure ends with a fresh read of each successful task's device, which must
// show the image's version (2.0, the fake's image); a camera that does comes with this line.
std::string Shows(const std::string& name, const std::string& device = "Camera") {
  return "Debug: Task '" + name + "': " + device + " reports 2.0 after the update.";
}

// Flattens the parts in the order given, so a row can mix the helpers' results with lines written
// out in braces.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Templates for the tables. With and Disabled take their argument by value and return the changed
// copy, so no row can alter what another row starts from.
const TaskSpec kVideo{"video", "Video", {Succeeds()}};
const TaskSpec kEeprom{"eeprom", "EEPROM", {Succeeds()}};
const TaskSpec kBle{"videoble", "BLE", {Succeeds()}};

TaskSpec With(TaskSpec spec, std::vector<FakeRun> runs) {
  spec.runs = std::move(runs);
  return spec;
}
TaskSpec Disabled(TaskSpec spec) {
  spec.enabled = false;
  return spec;
}

const std::vector<WorkerCase>& PlainCases() {
  static const std::vector<WorkerCase> cases = {
      {"three camera tasks wait 8 s each",
       {kVideo, kEeprom, kBle},
       false,
       Join({Completes("video", "Video", 8),
             Completes("eeprom", "EEPROM", 16),
             Completes("videoble", "BLE", 24),
             {Shows("Video"), Shows("EEPROM"), Shows("BLE")}}),
       true,
       24},
      {"a disabled task is skipped without a wait",
       {kVideo, Disabled(kEeprom), kBle},
       false,
       Join({Completes("video", "Video", 8),
             {"Debug: Skipping disabled task 'EEPROM'."},
             Completes("videoble", "BLE", 16),
             {Shows("Video"), Shows("BLE")}}),
       true,
       16},
      {"the table hub starts at once",
       {{"tablehub", "Table hub", {Succeeds()}}, kVideo},
       false,
       Join({Completes("tablehub", "Table hub", 0),
             Completes("video", "Video", 8),
             {Shows("Table hub"), Shows("Video")}}),
       true,
       8},
      {"a task without a result counts as successful",
       {With(kVideo, {NoResult()}), kEeprom},
       false,
       Join({Completes("video", "Video", 8),
             Completes("eeprom", "EEPROM", 16),
             {Shows("Video"), Shows("EEPROM")}}),
       true,
       16},
      {"a failure ends the pass",
       {kVideo, With(kEeprom, {Fails(errorcode::kEepromInvalidData)}), kBle},
       false,
       Join({Completes("video", "Video", 8),
             {"Info: Starting task 'EEPROM' ...", "eeprom.PerformUpdate @16s",
              "eeprom.PerformUpdate ended", "Error: Task 'EEPROM' failed."}}),
       false,
       16},
      {"a task that does not start ends the pass",
       {With(kVideo, {FailsToStart()}), kEeprom},
       false,
       {"Info: Starting task 'Video' ...", "video.PerformUpdate @8s",
        "Error: Task 'Video' failed to start."},
       false,
       8},
      {"nothing but disabled tasks after the first",
       {kVideo, Disabled(kEeprom), Disabled(kBle)},
       false,
       Join({Completes("video", "Video", 8),
             {"Debug: Skipping disabled task 'EEPROM'.", "Debug: Skipping disabled task 'BLE'.",
              Shows("Video")}}),
       true,
       8},
  };
  return cases;
}

const TaskSpec kMiracast{"amiracast", "Miracast", {Succeeds()}};
const TaskSpec kAudio{"audio", "Audio", {Succeeds()}};

std::vector<std::string> StartsAndFails(const std::string& id, const std::string& name, int at) {
  return {"Info: Starting task '" + name + "' ...",
          id + ".PerformUpdate @" + std::to_string(at) + "s", id + ".PerformUpdate ended",
          "Error: Task '" + name + "' failed."};
}

const std::vector<WorkerCase>& MiracastCases() {
  static const std::vector<WorkerCase> cases = {
      {"a retry on 226 that succeeds clears the failure",
       {With(kMiracast, {Fails(errorcode::kMiracastRetry), Succeeds()}), kVideo},
       false,
       Join({StartsAndFails("amiracast", "Miracast", 8),
             {"Debug: Retrying miracast update.", "amiracast.Reset", "amiracast.PerformUpdate @8s",
              "amiracast.PerformUpdate ended",
              "Info: Miracast firmware updated successfully after retry."},
             Completes("video", "Video", 16),
             {Shows("Miracast"), Shows("Video")}}),
       true,
       16},
      {"a retry that fails again goes on but fails the run",
       {With(kMiracast, {Fails(errorcode::kMiracastRetry), Fails(errorcode::kMiracastRetry)}),
        kVideo},
       false,
       Join({StartsAndFails("amiracast", "Miracast", 8),
             {"Debug: Retrying miracast update.", "amiracast.Reset", "amiracast.PerformUpdate @8s",
              "amiracast.PerformUpdate ended"},
             Completes("video", "Video", 16)}),
       false,
       16},
      {"a retry without a result is no success",
       {With(kMiracast, {Fails(errorcode::kMiracastRetry), NoResult()}), kVideo},
       false,
       Join({StartsAndFails("amiracast", "Miracast", 8),
             {"Debug: Retrying miracast update.", "amiracast.Reset", "amiracast.PerformUpdate @8s",
              "amiracast.PerformUpdate ended"},
             Completes("video", "Video", 16)}),
       false,
       16},
      {"another code means no retry but the pass goes on",
       {With(kMiracast, {Fails(212)}), kVideo},
       false,
       Join({StartsAndFails("amiracast", "Miracast", 8), Completes("video", "Video", 16)}),
       false,
       16},
      {"a retry that does not start ends the pass",
       {With(kMiracast, {Fails(errorcode::kMiracastRetry), FailsToStart()}), kVideo},
       false,
       Join({StartsAndFails("amiracast", "Miracast", 8),
             {"Debug: Retrying miracast update.", "amiracast.Reset", "amiracast.PerformUpdate @8s",
              "Warning: Failed to restart miracast update."}}),
       false,
       8},
      {"audio puts the Miracast receiver back into its normal mode first",
       {kMiracast, kAudio},
       false,
       Join({Completes("amiracast", "Miracast", 8),
             {"Info: Starting task 'Audio' ...",
              "Debug: Audio update is about to start, make sure Device mode is in usb mode.",
              "amiracast.RevertToDefaultMode", "audio.PerformUpdate @16s",
              "audio.PerformUpdate ended", "Info: Successfully completed task 'Audio'.",
              Shows("Miracast"), Shows("Audio")}}),
       true,
       16},
      {"a disabled Miracast task is still remembered for audio",
       {Disabled(kMiracast), kAudio},
       false,
       {"Debug: Skipping disabled task 'Miracast'.", "Info: Starting task 'Audio' ...",
        "Debug: Audio update is about to start, make sure Device mode is in usb mode.",
        "amiracast.RevertToDefaultMode", "audio.PerformUpdate @8s", "audio.PerformUpdate ended",
        "Info: Successfully completed task 'Audio'.", Shows("Audio")},
       true,
       8},
  };
  return cases;
}

std::vector<std::string> Retry(const std::string& id, const std::string& name, int attempt,
                               const std::string& outcome, int at) {
  std::vector<std::string> lines = {
      "Warning: Will retry task '" + name + "' update.  Try times: " + std::to_string(attempt),
      id + ".Reset", id + ".PerformUpdate @" + std::to_string(at) + "s"};
  if (outcome == "not started") {
    lines.push_back("Error: Task '" + name + "' failed to start.");
    return lines;
  }
  lines.push_back(id + ".PerformUpdate ended");
  lines.push_back(outcome == "ok" ? "Info: Successfully completed task '" + name + "'."
                                  : "Error: Task '" + name + "' failed.");
  return lines;
}

const std::vector<WorkerCase>& RetryCases() {
  static const std::vector<WorkerCase> cases = {
      {"audio succeeds on the second try",
       {With(kAudio, {Fails(), Fails(), Succeeds()}), kVideo},
       false,
       Join({StartsAndFails("audio", "Audio", 8),
             Retry("audio", "Audio", 1, "failed", 8),
             Retry("audio", "Audio", 2, "ok", 8),
             Completes("video", "Video", 16),
             {Shows("Audio"), Shows("Video")}}),
       true,
       16},
      {"audio fails all three tries and the pass goes on",
       {With(kAudio, {Fails()}), kVideo},
       false,
       Join({StartsAndFails("audio", "Audio", 8), Retry("audio", "Audio", 1, "failed", 8),
             Retry("audio", "Audio", 2, "failed", 8), Retry("audio", "Audio", 3, "failed", 8),
             Completes("video", "Video", 16)}),
       false,
       16},
      {"a try without a result counts as successful",
       {With(kAudio, {Fails(), NoResult()}), kVideo},
       false,
       Join({StartsAndFails("audio", "Audio", 8),
             Retry("audio", "Audio", 1, "ok", 8),
             Completes("video", "Video", 16),
             {Shows("Audio"), Shows("Video")}}),
       true,
       16},
      {"a try that does not start ends the retries",
       {With(kAudio, {Fails(), FailsToStart()}), kVideo},
       false,
       Join({StartsAndFails("audio", "Audio", 8), Retry("audio", "Audio", 1, "not started", 8),
             Completes("video", "Video", 16)}),
       false,
       16},
      {"a successful retry clears an earlier failure",
       {With(kMiracast, {Fails(212)}), With(kAudio, {Fails(), Succeeds()})},
       false,
       Join({StartsAndFails("amiracast", "Miracast", 8),
             {"Info: Starting task 'Audio' ...",
              "Debug: Audio update is about to start, make sure Device mode is in usb mode.",
              "amiracast.RevertToDefaultMode", "audio.PerformUpdate @16s",
              "audio.PerformUpdate ended", "Error: Task 'Audio' failed."},
             Retry("audio", "Audio", 1, "ok", 16),
             {Shows("Audio")}}),
       true,
       16},
      {"a plain success keeps an earlier failure",
       {With(kMiracast, {Fails(212)}), kVideo},
       false,
       Join({StartsAndFails("amiracast", "Miracast", 8), Completes("video", "Video", 16)}),
       false,
       16},
      {"the codec retries like audio",
       {{"codec", "Codec", {Fails(), Succeeds()}}},
       false,
       Join({StartsAndFails("codec", "Codec", 8),
             Retry("codec", "Codec", 1, "ok", 8),
             {Shows("Codec")}}),
       true,
       8},
  };
  return cases;
}

// The values are matched to TaskSpec by position, so a field added or moved there has to be
// followed here.
TaskSpec Codec(bool enabled, DeviceInfo device, std::optional<DeviceInfo> afterReset) {
  TaskSpec spec{"codec", "Codec", {Succeeds()}, enabled, device, afterReset};
  return spec;
}

const std::vector<WorkerCase>& CodecCases() {
  // The codec's image is version 2.0.
  static const std::vector<WorkerCase> cases = {
      {"a codec found after a reset with an older version is enabled",
       {kVideo, Codec(false, Device(false, ""), Device(true, "1.0"))},
       true,
       Join({Completes("video", "Video", 8),
             {"Debug: Cant find codec device. Resetting..", "codec.Reset",
              "Debug: Set updatability of codec device."},
             Completes("codec", "Codec", 24),
             {Shows("Video"), Shows("Codec", "the device")}}),
       true,
       24},
      {"a codec found after a reset with the same version is disabled",
       {Codec(true, Device(false, ""), Device(true, "2.0")), kVideo},
       true,
       Join({{"Debug: Cant find codec device. Resetting..", "codec.Reset",
              "Debug: Set updatability of codec device.", "Debug: Skipping disabled task 'Codec'."},
             Completes("video", "Video", 16),
             {Shows("Video")}}),
       true,
       16},
      {"a codec that stays missing keeps its flag",
       {Codec(false, Device(false, ""), Device(false, "")), kVideo},
       true,
       Join({{"Debug: Cant find codec device. Resetting..", "codec.Reset",
              "Debug: Skipping disabled task 'Codec'."},
             Completes("video", "Video", 16),
             {Shows("Video")}}),
       true,
       16},
      {"a codec found at once keeps its flag",
       {Codec(false, Device(true, "1.0"), std::nullopt), kVideo},
       true,
       Join({{"Debug: Skipping disabled task 'Codec'."},
             Completes("video", "Video", 16),
             {Shows("Video")}}),
       true,
       16},
      {"without a relaunch there is no codec rule",
       {Codec(false, Device(false, ""), Device(true, "1.0")), kVideo},
       false,
       Join({{"Debug: Skipping disabled task 'Codec'."},
             Completes("video", "Video", 8),
             {Shows("Video")}}),
       true,
       8},
  };
  return cases;
}

// One suite serves all four tables; each row gets a new fixture, so no clock time or journal line
// carries over.
class WorkerTest : public ControllerFixture, public ::testing::WithParamInterface<WorkerCase> {};

TEST_P(WorkerTest, RunsThePass) {
  const WorkerCase& c = GetParam();
  controller->SetUpdaterRelaunch(c.updaterRelaunch);
  std::vector<FakeTask*> tasks;
  for (const auto& spec : c.tasks) {
    FakeTask* task = AddTask(spec.id, spec.name, spec.enabled);
    task->runs = spec.runs;
    // A row without a device keeps whatever the fake reports by default.
    if (spec.device) task->device = *spec.device;
    task->deviceAfterReset = spec.deviceAfterReset;
    tasks.push_back(task);
  }
  // The rows list only the lines of the pass, so anything logged while the tasks were set up has
  // to go before the exact comparison.
  journal->Clear();

  ASSERT_TRUE(controller->StartUpdate());
  // Starts as the opposite of the expected result, so a getter that reports an end without writing
  // the value fails the test.
  bool ok = !c.ok;
  ASSERT_TRUE(WaitForResult(ok));

  EXPECT_EQ(ok, c.ok);
  EXPECT_EQ(journal->Entries(), c.journal);
  EXPECT_EQ(clock->Slept(), std::chrono::seconds(c.sleptSeconds));
  EXPECT_TRUE(controller->IsIdle());
  EXPECT_EQ(controller->GetCurrentOperationProgress(), -1);
  // Total progress reads 100 once the worker is done, in the rows that fail as well, so it says
  // that the pass is over and not that it went well.
  EXPECT_EQ(controller->GetTotalProgress(), 100);
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, so spaces and
// punctuation are dropped: "the table hub starts at once" becomes "thetablehubstartsatonce". Two
// names in a table must still differ after that.
std::string CaseName(const ::testing::TestParamInfo<WorkerCase>& info) {
  std::string name;
  for (const char* p = info.param.name; *p != '\0'; ++p) {
    // The cast matters because isalnum is undefined for a negative value, which a plain char can
    // hold.
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  }
  return name;
}

// The first argument becomes a prefix of the test name, so names need to be unique only within
// their own table and a single table can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Plain, WorkerTest, ::testing::ValuesIn(PlainCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Miracast, WorkerTest, ::testing::ValuesIn(MiracastCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(AudioAndCodec, WorkerTest, ::testing::ValuesIn(RetryCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(CodecRule, WorkerTest, ::testing::ValuesIn(CodecCases()), CaseName);

// After a pass in which the tasks said they succeeded, each device must come back from its
// reboot (within 30 s, looked for every 2 s) showing the image's version.
struct ConfirmCase {
  const char* name;
  // Used one per read, with the last one repeated, so a single entry stands for a device that
  // never changes.
  std::vector<DeviceInfo> reads;  // what the fresh reads of the BLE task's device find
  bool dryRun;
  bool ok;
  // BLE is the second task, so its verdict closes the journal, except in the dry run, where
  // Video's is the last.
  std::string lastLine;
  // Counted on top of the 16 s that the two tasks spend settling.
  int sleptAfterSettles;  // seconds
  // The first read comes before any wait, so a full 30 s at 2 s steps makes 30 / 2 + 1 = 16 reads.
  std::size_t bleReads;
};

void PrintTo(const ConfirmCase& c, std::ostream* out) { *out << c.name; }

// A device that is away gets no name, in line with the message for one that did not come back,
// which speaks of "the device".
DeviceInfo Camera(bool valid, std::string version) {
  DeviceInfo info = Device(valid, std::move(version));
  if (valid) info.name = "Camera";
  return info;
}

const std::vector<ConfirmCase>& ConfirmCases() {
  static const std::vector<ConfirmCase> cases = {
      {"the camera shows the new version at once",
       {Camera(true, "2.0")},
       false,
       true,
       Shows("BLE"),
       0,
       1},
      {"the camera still runs the old firmware before it reboots, then is away, then shows it",
       {Camera(true, "1.0"), Camera(false, ""), Camera(false, ""), Camera(true, "2.0")},
       false,
       true,
       Shows("BLE"),
       6,
       4},
      {"the camera comes back with the old version",
       {Camera(true, "1.0")},
       false,
       false,
       "Error: Task 'BLE': Camera reports 1.0 after the update; expected 2.0.",
       30,
       16},
      {"the camera comes back without a version",
       {Camera(true, "")},
       false,
       false,
       "Error: Task 'BLE': Camera reports no version after the update; expected 2.0.",
       30,
       16},
      {"the camera never comes back",
       {Camera(false, "")},
       false,
       false,
       "Error: Task 'BLE': the device did not come back within 30 seconds after the update; "
       "expected version 2.0.",
       30,
       16},
      {"the camera is back just before the time is up",
       {Camera(false, ""), Camera(false, ""), Camera(false, ""), Camera(false, ""),
        Camera(false, ""), Camera(false, ""), Camera(false, ""), Camera(false, ""),
        Camera(false, ""), Camera(false, ""), Camera(false, ""), Camera(false, ""),
        Camera(false, ""), Camera(false, ""), Camera(false, ""), Camera(true, "2.0")},
       false,
       true,
       Shows("BLE"),
       30,
       16},
      {"a dry run changes nothing, so there is nothing to confirm",
       {Camera(true, "1.0")},
       true,
       true,
       Shows("Video"),
       0,
       0},
  };
  return cases;
}

class ConfirmTest : public ControllerFixture, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(ConfirmTest, SuccessIsWhatTheDeviceShowsAfterwards) {
  const ConfirmCase& c = GetParam();
  AddTask("video", "Video");
  FakeTask* ble = AddTask("videoble", "BLE");
  ble->refreshed = c.reads;
  if (c.dryRun) {
    ASSERT_TRUE(controller->SetTaskProperty("videoble", TaskPropertyId::DryRunMode, {true, ""}));
  }
  journal->Clear();

  ASSERT_TRUE(controller->StartUpdate());
  bool ok = !c.ok;
  ASSERT_TRUE(WaitForResult(ok));
  EXPECT_EQ(ok, c.ok);
  const auto entries = journal->Entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back(), c.lastLine);
  EXPECT_EQ(clock->Slept(), std::chrono::seconds(16 + c.sleptAfterSettles));
  EXPECT_EQ(ble->Refreshes(), c.bleReads);
  EXPECT_EQ(controller->GetErrorCode(),
            c.ok ? errorcode::kNone : errorcode::kDeviceVersionMismatch);
  controller->Reset();
  EXPECT_EQ(controller->GetErrorCode(), errorcode::kNone);
}

// Same stripping as CaseName, repeated because the parameter info is typed by its case struct.
std::string ConfirmCaseName(const ::testing::TestParamInfo<ConfirmCase>& info) {
  std::string name;
  for (const char* p = info.param.name; *p != '\0'; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(AfterThePass, ConfirmTest, ::testing::ValuesIn(ConfirmCases()),
                         ConfirmCaseName);

TEST_F(ControllerFixture, EveryDeviceThatDoesNotShowItsUpdateIsNamed) {
  FakeTask* video = AddTask("video", "Video");
  FakeTask* ble = AddTask("videoble", "BLE");
  video->refreshed = {Camera(true, "1.0")};
  ble->refreshed = {Camera(false, "")};
  ASSERT_TRUE(controller->StartUpdate());
  bool ok = true;
  ASSERT_TRUE(WaitForResult(ok));
  EXPECT_FALSE(ok);
  EXPECT_TRUE(
      journal->Contains("Error: Task 'Video': Camera reports 1.0 after the update; expected 2.0."));
  EXPECT_TRUE(
      journal->Contains("Error: Task 'BLE': the device did not come back within 30 seconds after "
                        "the update; expected version "
                        "2.0."));
  // The 30 s are one bound for the whole pass: the second device is read once when it is up.
  EXPECT_EQ(clock->Slept(), std::chrono::seconds(16 + 30));
  EXPECT_EQ(ble->Refreshes(), 1u);
}

// Video succeeded, but the pass failed at EEPROM, so not even Video's device is read, and the
// error code stays EEPROM's instead of becoming a version mismatch.
TEST_F(ControllerFixture, AFailedPassReadsNoDeviceAfterwards) {
  FakeTask* video = AddTask("video", "Video");
  AddTask("eeprom", "EEPROM")->runs = {Fails(errorcode::kEepromInvalidData)};
  ASSERT_TRUE(controller->StartUpdate());
  bool ok = true;
  ASSERT_TRUE(WaitForResult(ok));
  EXPECT_FALSE(ok);
  EXPECT_EQ(video->Refreshes(), 0u);
  EXPECT_EQ(controller->GetErrorCode(), errorcode::kEepromInvalidData);
}

TEST_F(ControllerFixture, AnImageWithoutVersionCannotBeConfirmedButTheDeviceMustBeBack) {
  FakeTask* video = AddTask("video", "Video");
  video->image.version = "";
  video->refreshed = {Camera(true, "1.0")};
  ASSERT_TRUE(controller->StartUpdate());
  bool ok = false;
  ASSERT_TRUE(WaitForResult(ok));
  EXPECT_TRUE(ok);
  EXPECT_TRUE(
      journal->Contains("Warning: Task 'Video': Camera reports 1.0 after the update; the image "
                        "names no version to compare it "
                        "with."));
}

TEST_F(ControllerFixture, AFailedPassLeavesLaterTasksUntouched) {
  AddTask("video", "Video")->runs = {Fails(errorcode::kVideoDeviceSendDataFail)};
  FakeTask* eeprom = AddTask("eeprom", "EEPROM");
  ASSERT_TRUE(controller->StartUpdate());
  bool ok = true;
  ASSERT_TRUE(WaitForResult(ok));
  EXPECT_FALSE(ok);
  // A progress of -1 means that the task was never started.
  EXPECT_EQ(eeprom->GetUpdateProgress(), -1);
  EXPECT_EQ(controller->GetErrorCode(), errorcode::kVideoDeviceSendDataFail);
  EXPECT_FALSE(journal->Contains("eeprom.Reset"));
}

TEST_F(ControllerFixture, AStateTheHostCouldNotStoreFailsThePassAndIsNamed) {
  const std::string fault =
      "virtual USB bus: /run/s.json: cannot write the camera's state back (No space left on "
      "device)";
  for (const bool taskFails : {false, true}) {
    SCOPED_TRACE(taskFails ? "a task failed too" : "every task succeeded");
    NewController();
    journal->Clear();
    host->SetWriteFault(fault);
    FakeTask* video = AddTask("video", "Video");
    if (taskFails) video->runs = {Fails(errorcode::kVideoDeviceSendDataFail)};
    ASSERT_TRUE(controller->StartUpdate());
    bool ok = true;
    ASSERT_TRUE(WaitForResult(ok));
    EXPECT_FALSE(ok);
    const auto entries = journal->Entries();
    const auto said = std::find(entries.begin(), entries.end(), "Error: " + fault);
    ASSERT_NE(said, entries.end());
    // Asked once the devices have had their say.
    const auto last = std::find(entries.begin(), entries.end(),
                                taskFails ? "Error: Task 'Video' failed." : Shows("Video"));
    EXPECT_LT(last, said);
  }
  // Without a fault the same pass succeeds.
  NewController();
  host->SetWriteFault("");
  AddTask("video", "Video");
  ASSERT_TRUE(controller->StartUpdate());
  bool ok = false;
  ASSERT_TRUE(WaitForResult(ok));
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace zentrova::fwupdate::testing
