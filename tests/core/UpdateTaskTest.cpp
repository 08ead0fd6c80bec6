/*
 * Drives the common base of the update tasks with a fake task and an in-memory image provider, and
 * checks which hooks it calls, in what order, and what it answers. The fake's hooks and the
 * provider's events go into one recorder, so image work and device work show up in a single
 * sequence; tests empty it before the call they want to judge. Public fields steer the fake, and a
 * shared state object that outlives the provider steers the provider. Tests about a running update
 * hold it inside its hook with two latches while other threads call the task. The last tests cover
 * the arithmetic that maps a step onto a share of the progress.
 */
#include "core/UpdateTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/ErrorCode.h"
#include "tests/core/support/CapturingLogger.h"
#include "tests/core/support/MemoryImageProvider.h"

namespace zentrova::fwupdate::backend {
namespace {

namespace errorcode = util::errorcode;

using namespace std::chrono_literals;
using util::LogLevel;
using Calls = std::vector<std::string>;

// The hook calls of a task and its provider, in the order they happened.
class Recorder {
 public:
  // Locked because an update running on another thread records its hooks while the test thread
  // calls Take.
  void Add(std::string call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }
  // Reading and emptying happen under one lock, so a call recorded at the same time lands either
  // in this result or in the next one and is never lost.
  Calls Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(calls_, {});
  }

 private:
  std::mutex mutex_;
  Calls calls_;
};

using zentrova::testing::CapturingLogger;
using zentrova::testing::LogLine;
using zentrova::testing::MemoryImageProvider;
// Outlives the provider, so a test can steer it and see whether the task destroyed it.
using ProviderState = MemoryImageProvider::State;

// An image provider whose opening and closing go into `recorder`.
std::unique_ptr<MemoryImageProvider> RecordedProvider(Recorder& recorder, std::string name) {
  const std::string image = "IMAGE";
  auto provider = std::make_unique<MemoryImageProvider>(
      std::vector<unsigned char>(image.begin(), image.end()), std::move(name));
  // Destruction is left out so that replacing a provider does not disturb the expected call lists;
  // tests read it from the state's destroyed flag. The recorder is captured by reference and must
  // outlive the provider.
  provider->SharedState()->onEvent = [&recorder](const std::string& event) {
    if (event != "destroyed") recorder.Add(event);
  };
  return provider;
}

// A valid device record that claims several devices, as a task reports with two cameras on.
DeviceInfo Device(std::string name, std::string version) {
  DeviceInfo info;
  info.valid = true;
  info.multipleDevices = true;
  info.name = std::move(name);
  info.version = std::move(version);
  return info;
}

// An empty name lets a test see which name the base fills in: the provider's source name for the
// plain record, the task's id for a keyed one.
ImageInfo Image(std::string name, std::string version) {
  ImageInfo info;
  info.valid = true;
  info.name = std::move(name);
  info.version = std::move(version);
  return info;
}

// A task whose hooks record their calls and answer what the test sets.
class FakeTask : public UpdateTask {
 public:
  // The id matters to the base: with "tablehub" a keyed image lookup opens and checks the image
  // first, with "video" it does not. The recorder is kept by reference and must outlive the task.
  explicit FakeTask(Recorder& recorder, std::string id = "video")
      : UpdateTask(std::move(id), "Fake task"), recorder_(recorder) {}

  using UpdateTask::CheckedImage;
  using UpdateTask::DryRunModeEnabled;
  using UpdateTask::GetBundlePath;
  using UpdateTask::GetImageProvider;
  using UpdateTask::LogMessage;
  using UpdateTask::PowerCycleMiracastEnabled;
  using UpdateTask::StressModeEnabled;
  using UpdateTask::UndoPowerCycleMiracast;

  // The state is fetched before the provider is moved into the task, since the local pointer is
  // empty afterwards. Through the returned state a test can still change the provider, or see it
  // destroyed, once the task owns it.
  std::shared_ptr<ProviderState> GiveProvider(std::string name = "VIDEO") {
    auto provider = RecordedProvider(recorder_, std::move(name));
    auto state = provider->SharedState();
    SetImageProvider(std::move(provider));
    return state;
  }

  // Makes DoPerformUpdate report that it runs and then wait until released.
  void HoldUpdate(std::latch* entered, std::latch* release) {
    // Call this before the update starts: the pointers are plain members that DoPerformUpdate
    // reads on the thread of the run. The latches must live until the run has ended.
    entered_ = entered;
    release_ = release;
  }

  // The atomic fields may be changed while another thread is in the task. The plain ones have no
  // such protection, so set them while no run is under way.
  std::atomic<bool> verifySucceeds{true};
  std::atomic<bool> openDeviceSucceeds{true};
  DeviceInfo deviceInfo = Device("Corso", "1.2.3");
  ImageInfo imageInfo = Image("", "2.0.0");
  ImageInfo keyImageInfo = Image("", "3.0.0");
  std::atomic<int> errorCode{errorcode::kNone};
  std::atomic<int> progress{0};
  bool hasResult = true;
  bool resultOk = true;
  bool setPropertyResult = false;
  // The run's image as the last DoVerifyImage and DoPerformUpdate saw it.
  mutable std::string verified;
  std::string sent;

 protected:
  bool DoSetProperty(TaskPropertyId id, const TaskPropertyValue&) override {
    recorder_.Add("DoSetProperty " + std::to_string(static_cast<int>(id)));
    return setPropertyResult;
  }
  // Copies the bytes the base offers for checking, so a test can compare them with what was sent
  // even after the provider's file content has changed.
  bool DoVerifyImage() const override {
    recorder_.Add("DoVerifyImage");
    verified.assign(CheckedImage().begin(), CheckedImage().end());
    return verifySucceeds;
  }
  ImageInfo DoGetImageInfo() const override {
    recorder_.Add("DoGetImageInfo");
    return imageInfo;
  }
  ImageInfo DoGetImageInfo(std::string key) const override {
    recorder_.Add("DoGetImageInfo " + key);
    return keyImageInfo;
  }
  bool DoOpenDevice() const override {
    recorder_.Add("DoOpenDevice");
    return openDeviceSucceeds;
  }
  // Records the argument because the base passes false whatever its own caller gave; a test asks
  // with true and still expects "DoGetDeviceInfo false".
  DeviceInfo DoGetDeviceInfo(bool unused) const override {
    recorder_.Add(std::string("DoGetDeviceInfo ") + (unused ? "true" : "false"));
    return deviceInfo;
  }
  void DoCloseDevice() const override { recorder_.Add("DoCloseDevice"); }
  void DoForgetDevice() override { recorder_.Add("DoForgetDevice"); }
  bool DoDetectMultipleDevices() const override { return false; }
  bool DoPerformUpdate() override {
    recorder_.Add("DoPerformUpdate");
    sent.assign(CheckedImage().begin(), CheckedImage().end());
    // Counted down after the call is recorded and the image copied, so a test that has waited for
    // this latch can empty the recorder and later see just "DoPerformUpdate done" from this hook.
    if (entered_ != nullptr) entered_->count_down();
    if (release_ != nullptr) release_->wait();
    recorder_.Add("DoPerformUpdate done");
    return true;
  }
  // Progress and error code are not recorded, so asking for them leaves the call lists as they
  // are.
  int DoGetUpdateProgress() const override { return progress; }
  int DoGetErrorCode() const override { return errorCode; }
  bool DoGetUpdateResult(bool& ok) const override {
    recorder_.Add("DoGetUpdateResult");
    // Without a result the caller's variable stays untouched, which keeps "no result" apart from
    // "failed".
    if (hasResult) ok = resultOk;
    return hasResult;
  }
  bool DoTellIfDeviceIsInteresting(unsigned short vendorId,
                                   unsigned short productId) const override {
    return vendorId == 0x7E57 && productId == 0x0881;
  }

 private:
  // The latches below stay null unless HoldUpdate was called, and then DoPerformUpdate runs
  // straight through.
  Recorder& recorder_;
  std::latch* entered_ = nullptr;
  std::latch* release_ = nullptr;
};

class UpdateTaskTest : public ::testing::Test {
 protected:
  // A fixture member, so it is destroyed after the tasks and providers that the test bodies create
  // and that refer to it.
  Recorder recorder_;
};

TEST_F(UpdateTaskTest, PerformUpdateRunsTheHooksInOrder) {
  FakeTask task(recorder_);
  task.GiveProvider();
  task.openDeviceSucceeds = false;  // not consulted: the task reports a missing device itself
  // Drops whatever the setup recorded, so the next Take shows the calls of PerformUpdate alone.
  recorder_.Take();

  EXPECT_TRUE(task.PerformUpdate());
  // The image is read and checked before any device work, so nothing reaches a device unless
  // the image passes.
  EXPECT_EQ(recorder_.Take(),
            (Calls{"Open", "DoVerifyImage", "DoCloseDevice", "DoOpenDevice", "DoPerformUpdate",
                   "DoPerformUpdate done", "DoGetUpdateResult"}));
  EXPECT_EQ(task.sent, "IMAGE");
  bool ok = false;
  EXPECT_TRUE(task.GetUpdateResult(ok));
  EXPECT_TRUE(ok);
  // The hook would still answer 0 here: for a finished run the base reports 100 by itself.
  EXPECT_EQ(task.GetUpdateProgress(), 100);
}

TEST_F(UpdateTaskTest, PerformUpdateWithoutUsableImageDoesNotStart) {
  const struct {
    const char* name;
    bool withProvider;
    bool openSucceeds;
    Calls calls;
  } cases[] = {
      // The image comes before the device: a run without one does not touch the device.
      {"no provider", false, true, {}},
      {"provider fails to open", true, false, {"Open"}},
  };
  for (const auto& c : cases) {
    FakeTask task(recorder_);
    // The returned state may be dropped at once, because the provider keeps its own share of it.
    if (c.withProvider) task.GiveProvider()->openSucceeds = c.openSucceeds;
    recorder_.Take();
    EXPECT_FALSE(task.PerformUpdate()) << c.name;
    EXPECT_EQ(recorder_.Take(), c.calls) << c.name;
    // Still idle: no progress, no result, settings still open to change, and it may try again.
    EXPECT_EQ(task.GetUpdateProgress(), -1) << c.name;
    bool ok = true;
    EXPECT_FALSE(task.GetUpdateResult(ok)) << c.name;
    // Accepted only while the task is idle, so this also shows that the failed attempt did not
    // mark the task as run.
    EXPECT_TRUE(task.SetProperty(TaskPropertyId::DryRunMode, {true, ""})) << c.name;
    // The new provider opens with its defaults, so the same task can now start without a Reset.
    task.GiveProvider();
    EXPECT_TRUE(task.PerformUpdate()) << c.name;
  }
}

TEST_F(UpdateTaskTest, TheImageCheckedIsTheImageSent) {
  FakeTask task(recorder_);
  const auto provider = task.GiveProvider();
  // This is the content the next Open reads. Changing it later does not touch the bytes the task
  // already holds, which is what the test relies on.
  provider->file = "CHECKED";
  ASSERT_TRUE(task.GetImageInfo().valid);  // read and checked for the listing
  provider->file = "SWAPPED";              // and replaced on disk before the run
  recorder_.Take();

  ASSERT_TRUE(task.PerformUpdate());
  // Not read again, but checked again before the device is touched.
  EXPECT_EQ(recorder_.Take(),
            (Calls{"DoVerifyImage", "DoCloseDevice", "DoOpenDevice", "DoPerformUpdate",
                   "DoPerformUpdate done", "DoGetUpdateResult"}));
  // The source, the task's check and the update all have to see the same bytes; if any of them
  // read the file again, "SWAPPED" would show up here.
  EXPECT_EQ(provider->vouchedFor, "CHECKED");
  EXPECT_EQ(task.verified, "CHECKED");
  EXPECT_EQ(task.sent, "CHECKED");

  // A Reset ends the run: the next one reads the image afresh.
  task.Reset();
  recorder_.Take();
  ASSERT_TRUE(task.PerformUpdate());
  // Only the first call matters: "Open" in front shows that Reset dropped the held bytes, and the
  // sent image below confirms it.
  EXPECT_EQ(recorder_.Take().front(), "Open");
  EXPECT_EQ(task.sent, "SWAPPED");
}

// The source is asked before the task's own check, so a refusal by the source leaves "Open" as the
// sole call. Its note is logged as an error when it refuses and as information when it accepts; an
// empty note logs nothing. In both refusals the device hooks stay uncalled.
TEST_F(UpdateTaskTest, AnImageRefusedAtTheStartReachesNoDevice) {
  const struct {
    const char* name;
    bool verifies;
    bool vouches;
    std::string note;
    bool starts;
    Calls calls;
    std::vector<LogLine> lines;
  } cases[] = {
      {"no longer passes its check",
       false,
       true,
       "",
       false,
       {"Open", "DoVerifyImage"},
       {{LogLevel::Error,
         "Firmware image VIDEO does not pass its check; the task does not start."}}},
      {"its source refuses it",
       true,
       false,
       "VIDEO.bin does not match SHA256SUMS.",
       false,
       {"Open"},
       {{LogLevel::Error, "VIDEO.bin does not match SHA256SUMS."}}},
      {"its source takes it without vouching",
       true,
       true,
       "VIDEO.bin is not listed.",
       true,
       {"Open", "DoVerifyImage", "DoCloseDevice", "DoOpenDevice", "DoPerformUpdate",
        "DoPerformUpdate done", "DoGetUpdateResult"},
       {{LogLevel::Info, "VIDEO.bin is not listed."}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTask task(recorder_);
    CapturingLogger logger;
    task.SetLogger(&logger);
    const auto provider = task.GiveProvider();
    provider->vouches = c.vouches;
    provider->vouchNote = c.note;
    task.verifySucceeds = c.verifies;
    recorder_.Take();

    EXPECT_EQ(task.PerformUpdate(), c.starts);
    EXPECT_EQ(recorder_.Take(), c.calls);
    EXPECT_EQ(logger.Lines(), c.lines);
    // The accepted case has finished its run, so the checks for an idle task below do not apply to
    // it.
    if (c.starts) continue;
    // Still idle, with the code of an unusable image until a Reset.
    EXPECT_EQ(task.GetUpdateProgress(), -1);
    bool ok = true;
    EXPECT_FALSE(task.GetUpdateResult(ok));
    // The fake's own code is still kNone, so this one comes from the base, and the Reset below
    // must clear it.
    EXPECT_EQ(task.GetErrorCode(), errorcode::kImageReadFail);
    task.Reset();
    EXPECT_EQ(task.GetErrorCode(), errorcode::kNone);
  }
}

// Five attempts fail but two lines are expected. The first three, PerformUpdate among them, share
// one reason and log it once; a changed reason is logged again; an empty reason is not logged at
// all.
TEST_F(UpdateTaskTest, AnImageThatIsThereButUnreadableIsNamedOncePerReason) {
  FakeTask task(recorder_);
  CapturingLogger logger;
  task.SetLogger(&logger);
  const auto provider = task.GiveProvider();
  provider->openSucceeds = false;
  provider->openError = "Unable to read firmware image /b/VIDEO.bin: Permission denied.";
  EXPECT_FALSE(task.GetImageInfo().valid);
  EXPECT_FALSE(task.GetImageInfo().valid);  // the listing asks twice
  EXPECT_FALSE(task.PerformUpdate());
  provider->openError = "Unable to read firmware image /b/VIDEO.bin: a FIFO, not a regular file.";
  EXPECT_FALSE(task.GetImageInfo().valid);
  provider->openError.clear();  // gone altogether: nothing to name
  EXPECT_FALSE(task.GetImageInfo().valid);
  EXPECT_EQ(logger.Lines(),
            (std::vector<LogLine>{
                {LogLevel::Error, "Unable to read firmware image /b/VIDEO.bin: Permission denied."},
                {LogLevel::Error,
                 "Unable to read firmware image /b/VIDEO.bin: a FIFO, not a regular file."}}));
}

TEST_F(UpdateTaskTest, TheResultIsWhatTheTaskReports) {
  const struct {
    bool hasResult;
    bool resultOk;
    bool expectedPresent;
    bool expectedOk;
  } cases[] = {{true, true, true, true}, {true, false, true, false}, {false, true, false, false}};
  // The last case has no result although the run took place: GetUpdateResult then returns false,
  // and the value of ok is not looked at.
  for (const auto& c : cases) {
    FakeTask task(recorder_);
    task.GiveProvider();
    task.hasResult = c.hasResult;
    task.resultOk = c.resultOk;
    EXPECT_TRUE(task.PerformUpdate());  // true whatever the outcome
    // Starts as the opposite of the expected value, so a call that leaves ok alone cannot pass by
    // chance.
    bool ok = !c.expectedOk;
    EXPECT_EQ(task.GetUpdateResult(ok), c.expectedPresent);
    if (c.expectedPresent) {
      EXPECT_EQ(ok, c.expectedOk);
    }
  }
}

TEST_F(UpdateTaskTest, ARunIsRepeatedOnlyAfterReset) {
  FakeTask task(recorder_);
  const auto provider = task.GiveProvider();
  // An idle task passes on the hook's code, before the run as well as after it.
  task.errorCode = errorcode::kVideoDeviceNotAvailable;
  EXPECT_EQ(task.GetUpdateProgress(), -1);
  EXPECT_EQ(task.GetErrorCode(), errorcode::kVideoDeviceNotAvailable);
  EXPECT_EQ(task.GetTotalUpdateProgress(), -1);

  ASSERT_TRUE(task.PerformUpdate());
  recorder_.Take();
  // A finished task refuses a second run before any hook is called, even though the image and the
  // device would both be usable.
  EXPECT_FALSE(task.PerformUpdate());
  EXPECT_EQ(recorder_.Take(), Calls{});
  // Settings are locked from the start of a run until Reset; the refused value must not be stored
  // either.
  EXPECT_FALSE(task.SetProperty(TaskPropertyId::StressMode, {true, ""}));
  EXPECT_FALSE(task.StressModeEnabled());
  EXPECT_EQ(task.GetErrorCode(), errorcode::kVideoDeviceNotAvailable);
  EXPECT_EQ(task.GetTotalUpdateProgress(), -1);

  task.Reset();
  // The device is closed and forgotten before the image is closed. The provider itself stays with
  // the task, so the run at the end needs no new one.
  EXPECT_EQ(recorder_.Take(), (Calls{"DoCloseDevice", "DoForgetDevice", "Close"}));
  EXPECT_FALSE(provider->open);
  EXPECT_EQ(task.GetUpdateProgress(), -1);
  bool ok = false;
  EXPECT_FALSE(task.GetUpdateResult(ok));
  EXPECT_TRUE(task.SetProperty(TaskPropertyId::StressMode, {true, ""}));
  EXPECT_TRUE(task.PerformUpdate());
}

TEST_F(UpdateTaskTest, ResetForgetsBothRecords) {
  FakeTask task(recorder_);
  task.GiveProvider();
  // These two calls fill both caches. Without the Reset the second pair would be answered from
  // them and record nothing.
  task.GetDeviceInfo(false);
  task.GetImageInfo();
  task.Reset();
  recorder_.Take();
  task.GetDeviceInfo(false);
  task.GetImageInfo();
  EXPECT_EQ(recorder_.Take(), (Calls{"DoOpenDevice", "DoGetDeviceInfo false", "Open",
                                     "DoVerifyImage", "DoGetImageInfo"}));
}

TEST_F(UpdateTaskTest, SetPropertyStoresTheKnownSettings) {
  FakeTask task(recorder_);
  CapturingLogger logger;
  task.SetLogger(&logger);

  // The switches use the flag of the value and ignore its text, while BundlePath takes the text.
  EXPECT_TRUE(task.SetProperty(TaskPropertyId::DryRunMode, {true, "ignored"}));
  EXPECT_TRUE(task.SetProperty(TaskPropertyId::StressMode, {true, ""}));
  EXPECT_TRUE(task.SetProperty(TaskPropertyId::PowerCycleMiracast, {true, ""}));
  EXPECT_TRUE(task.SetProperty(TaskPropertyId::BundlePath, {true, "/opt/bundle"}));
  EXPECT_TRUE(task.DryRunModeEnabled());
  EXPECT_TRUE(task.StressModeEnabled());
  EXPECT_TRUE(task.PowerCycleMiracastEnabled());
  EXPECT_EQ(task.GetBundlePath(), "/opt/bundle");

  // Clears the setting without logging. That is why the three expected log lines are 1, 1 and 0,
  // one for each SetProperty call on PowerCycleMiracast; the other settings log nothing.
  task.UndoPowerCycleMiracast();
  EXPECT_FALSE(task.PowerCycleMiracastEnabled());
  EXPECT_TRUE(task.SetProperty(TaskPropertyId::PowerCycleMiracast, {true, ""}));
  EXPECT_TRUE(task.SetProperty(TaskPropertyId::PowerCycleMiracast, {false, ""}));
  EXPECT_FALSE(task.PowerCycleMiracastEnabled());
  EXPECT_TRUE(task.SetProperty(TaskPropertyId::DryRunMode, {false, ""}));
  EXPECT_FALSE(task.DryRunModeEnabled());

  EXPECT_EQ(logger.Lines(),
            (std::vector<LogLine>{{LogLevel::Debug, "SetProperty: PowerCycleMiracast: 1"},
                                  {LogLevel::Debug, "SetProperty: PowerCycleMiracast: 1"},
                                  {LogLevel::Debug, "SetProperty: PowerCycleMiracast: 0"}}));
  // Known settings are handled by the base and do not reach DoSetProperty.
  EXPECT_EQ(recorder_.Take(), Calls{});
}

TEST_F(UpdateTaskTest, OtherPropertiesGoToTheTask) {
  FakeTask task(recorder_);
  // A value the base does not handle itself. It is passed to the task's hook, whose answer is
  // returned unchanged, first false and then true.
  const auto other = static_cast<TaskPropertyId>(7);
  EXPECT_FALSE(task.SetProperty(other, {true, ""}));
  task.setPropertyResult = true;
  EXPECT_TRUE(task.SetProperty(other, {true, ""}));
  EXPECT_EQ(recorder_.Take(), (Calls{"DoSetProperty 7", "DoSetProperty 7"}));
}

TEST_F(UpdateTaskTest, ImageRecordIsReadOnceAndNamedAfterTheSource) {
  FakeTask task(recorder_);
  task.GiveProvider("VIDEO");
  recorder_.Take();

  const ImageInfo first = task.GetImageInfo();
  EXPECT_TRUE(first.valid);
  // The hook left the name empty, so the base put in the provider's source name.
  EXPECT_EQ(first.name, "VIDEO");
  EXPECT_EQ(first.version, "2.0.0");
  EXPECT_EQ(recorder_.Take(), (Calls{"Open", "DoVerifyImage", "DoGetImageInfo"}));
  // Answered from the cache: the empty call list below shows that neither the provider nor a hook
  // was asked.
  EXPECT_EQ(task.GetImageInfo().version, "2.0.0");
  EXPECT_EQ(recorder_.Take(), Calls{});

  // A new provider invalidates the record; a name given by the task is kept.
  task.imageInfo = Image("Main firmware", "2.1.0");
  task.GiveProvider("OTHER");
  const ImageInfo second = task.GetImageInfo();
  EXPECT_EQ(second.name, "Main firmware");
  EXPECT_EQ(second.version, "2.1.0");
}

TEST_F(UpdateTaskTest, ImageRecordIsEmptyAndNotCachedWhenTheImageIsUnusable) {
  const struct {
    const char* name;
    bool withProvider;
    bool openSucceeds;
    bool verifySucceeds;
    Calls calls;
    // An image that fails its check must be closed again, because an open provider counts as
    // checked; left open, the next lookup would skip the check.
    bool closedAfterwards;
  } cases[] = {
      {"no provider", false, true, true, {}, false},
      {"provider fails to open", true, false, true, {"Open"}, false},
      {"image fails the check", true, true, false, {"Open", "DoVerifyImage", "Close"}, true},
  };
  for (const auto& c : cases) {
    FakeTask task(recorder_);
    std::shared_ptr<ProviderState> provider;
    if (c.withProvider) {
      provider = task.GiveProvider();
      provider->openSucceeds = c.openSucceeds;
    }
    task.verifySucceeds = c.verifySucceeds;
    recorder_.Take();
    const ImageInfo info = task.GetImageInfo();
    EXPECT_FALSE(info.valid) << c.name;
    EXPECT_EQ(info.name, "") << c.name;
    EXPECT_EQ(recorder_.Take(), c.calls) << c.name;
    if (provider) {
      // Expects the provider closed in both cases that have one: in one it never opened, in the
      // other it was closed after the failed check.
      EXPECT_EQ(provider->open, !c.closedAfterwards && c.openSucceeds) << c.name;
    }

    // Nothing was cached: once the image is usable the record is read.
    task.verifySucceeds = true;
    if (provider) {
      provider->openSucceeds = true;
    } else {
      task.GiveProvider();
    }
    EXPECT_TRUE(task.GetImageInfo().valid) << c.name;
  }
}

TEST_F(UpdateTaskTest, AnOpenProviderIsNotOpenedOrCheckedAgain) {
  FakeTask task(recorder_);
  const auto provider = task.GiveProvider();
  // Sets the state directly, as if the image had been opened earlier. The lookup then goes
  // straight to DoGetImageInfo. PerformUpdate differs: it checks an image that is already open
  // once more before it touches the device.
  provider->open = true;
  recorder_.Take();
  EXPECT_TRUE(task.GetImageInfo().valid);
  EXPECT_EQ(recorder_.Take(), Calls{"DoGetImageInfo"});
}

TEST_F(UpdateTaskTest, KeyedImageRecordOfAnOrdinaryTask) {
  FakeTask task(recorder_, "video");
  task.GiveProvider();
  recorder_.Take();
  const ImageInfo info = task.GetImageInfo("sub");
  EXPECT_TRUE(info.valid);
  // A keyed record with an empty name takes the task's id, not the provider's source name "VIDEO".
  EXPECT_EQ(info.name, "video");
  EXPECT_EQ(info.version, "3.0.0");
  EXPECT_EQ(recorder_.Take(), Calls{"DoGetImageInfo sub"});  // the provider is not touched
  // The keyed record takes the place of the cached one.
  EXPECT_EQ(task.GetImageInfo().version, "3.0.0");
  EXPECT_EQ(recorder_.Take(), Calls{});
}

TEST_F(UpdateTaskTest, KeyedImageRecordOfTheTableHubOpensTheImage) {
  {
    // With this id the keyed lookup needs the image itself, so it opens and checks it first. The
    // three blocks cover a usable image, no provider and an image that fails its check.
    FakeTask task(recorder_, "tablehub");
    task.GiveProvider();
    recorder_.Take();
    const ImageInfo info = task.GetImageInfo("tablehub_valens");
    EXPECT_EQ(info.name, "tablehub");
    EXPECT_EQ(recorder_.Take(), (Calls{"Open", "DoVerifyImage", "DoGetImageInfo tablehub_valens"}));
  }
  {
    FakeTask task(recorder_, "tablehub");
    EXPECT_FALSE(task.GetImageInfo("x").valid);
    EXPECT_EQ(recorder_.Take(), Calls{});
  }
  {
    FakeTask task(recorder_, "tablehub");
    task.GiveProvider();
    task.verifySucceeds = false;
    recorder_.Take();
    EXPECT_FALSE(task.GetImageInfo("x").valid);
    EXPECT_EQ(recorder_.Take(), (Calls{"Open", "DoVerifyImage", "Close"}));
    // The empty record stays in the cache.
    task.verifySucceeds = true;
    // Unlike a failed plain lookup, which caches nothing, a failed keyed lookup leaves its empty
    // record behind, so the image is not tried again here although it would now pass.
    EXPECT_FALSE(task.GetImageInfo().valid);
    EXPECT_EQ(recorder_.Take(), Calls{});
  }
}

// The record passes on that the task saw several devices (the base used to clear the flag, so
// the controller's refusal of several cameras could never trigger).
TEST_F(UpdateTaskTest, DeviceRecordIsReadOnceAndReportsSeveralDevices) {
  FakeTask task(recorder_);
  // Asks with true on purpose: the expected calls show that the hook is given false.
  const DeviceInfo info = task.GetDeviceInfo(true);
  EXPECT_TRUE(info.valid);
  EXPECT_TRUE(info.multipleDevices);
  EXPECT_EQ(info.name, "Corso");
  EXPECT_EQ(info.version, "1.2.3");
  EXPECT_EQ(recorder_.Take(), (Calls{"DoOpenDevice", "DoGetDeviceInfo false"}));
  EXPECT_EQ(task.GetDeviceInfo(false).version, "1.2.3");
  EXPECT_EQ(recorder_.Take(), Calls{});

  // An update reopens the device and forgets the record.
  task.GiveProvider();
  ASSERT_TRUE(task.PerformUpdate());
  recorder_.Take();
  task.deviceInfo.version = "1.2.4";
  // The new version can only come from a fresh read, so the run must have dropped the cached
  // record. Without the run the answer would still be 1.2.3.
  EXPECT_EQ(task.GetDeviceInfo(false).version, "1.2.4");
  EXPECT_EQ(recorder_.Take(), (Calls{"DoOpenDevice", "DoGetDeviceInfo false"}));
}

TEST_F(UpdateTaskTest, RefreshDeviceInfoReadsPastTheCacheAndKeepsTheResult) {
  FakeTask task(recorder_);
  task.GiveProvider();
  ASSERT_TRUE(task.PerformUpdate());
  EXPECT_EQ(task.GetDeviceInfo(false).version, "1.2.3");
  task.deviceInfo = Device("Corso", "2.0.0");  // the device came back with the new firmware
  recorder_.Take();
  // The device already reports 2.0.0, but the cached record still answers. This is the case
  // RefreshDeviceInfo exists for.
  EXPECT_EQ(task.GetDeviceInfo(false).version, "1.2.3");

  const DeviceInfo fresh = task.RefreshDeviceInfo();
  EXPECT_EQ(fresh.version, "2.0.0");
  EXPECT_TRUE(fresh.multipleDevices);  // passed on, as by GetDeviceInfo
  // The device is closed before it is opened again, so the read does not go through the old
  // connection.
  EXPECT_EQ(recorder_.Take(), (Calls{"DoCloseDevice", "DoOpenDevice", "DoGetDeviceInfo false"}));
  EXPECT_EQ(task.GetDeviceInfo(false).version, "2.0.0");
  EXPECT_EQ(recorder_.Take(), Calls{});

  task.openDeviceSucceeds = false;
  // A failed reopen replaces the good record with an empty one, so the plain getter below no
  // longer reports 2.0.0. The result and progress of the run are kept.
  EXPECT_FALSE(task.RefreshDeviceInfo().valid);
  EXPECT_FALSE(task.GetDeviceInfo(false).valid);
  bool ok = false;
  EXPECT_TRUE(task.GetUpdateResult(ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(task.GetUpdateProgress(), 100);
}

TEST_F(UpdateTaskTest, AMissingDeviceIsRememberedAsAnEmptyRecord) {
  FakeTask task(recorder_);
  task.openDeviceSucceeds = false;
  EXPECT_FALSE(task.GetDeviceInfo(false).valid);
  task.openDeviceSucceeds = true;
  // The device could be opened now, but the empty record is cached and DoOpenDevice was called
  // once. To notice a device that turns up later, a caller needs RefreshDeviceInfo or Reset.
  EXPECT_FALSE(task.GetDeviceInfo(false).valid);
  EXPECT_EQ(recorder_.Take(), Calls{"DoOpenDevice"});
}

// Runs `call` on another thread and fails instead of hanging when it blocks.
template <typename Call>
auto WithoutBlocking(Call call, std::latch& release) {
  // The async policy forces a thread of its own; a deferred call would run inside get() and could
  // block the test.
  auto future = std::async(std::launch::async, call);
  if (future.wait_for(10s) != std::future_status::ready) {
    // Lets the held update finish. Otherwise get() below, and the destructor of the future as
    // well, would wait forever for the blocked call.
    release.count_down();
    ADD_FAILURE() << "the call blocked behind the running update";
  }
  return future.get();
}

TEST_F(UpdateTaskTest, GettersAnswerAtOnceWhileAnUpdateRuns) {
  FakeTask task(recorder_);
  const auto provider = task.GiveProvider("VIDEO");
  // Fills the image cache before the run, so that the record can be served while the update holds
  // the task.
  const ImageInfo cachedImage = task.GetImageInfo();
  task.GetDeviceInfo(false);
  task.progress = 42;
  task.errorCode = errorcode::kVideoDeviceSendDataFail;

  std::latch entered(1);
  std::latch release(1);
  task.HoldUpdate(&entered, &release);
  auto run = std::async(std::launch::async, [&] { return task.PerformUpdate(); });
  // From here on the update is known to be inside DoPerformUpdate, so the calls below really meet
  // a running task.
  entered.wait();
  recorder_.Take();

  // The image record was cached before the run; the device record was dropped by the run and
  // cannot be read while the update holds the device.
  EXPECT_EQ(WithoutBlocking([&] { return task.GetImageInfo(); }, release).version,
            cachedImage.version);
  EXPECT_FALSE(WithoutBlocking([&] { return task.GetDeviceInfo(false); }, release).valid);
  EXPECT_EQ(task.GetUpdateProgress(), 42);
  // The hook would answer kVideoDeviceSendDataFail. While the task runs the base holds that back,
  // and the code appears once the run has ended. Progress, by contrast, is passed on live as 42.
  EXPECT_EQ(task.GetErrorCode(), errorcode::kNone);
  bool ok = false;
  EXPECT_FALSE(task.GetUpdateResult(ok));
  EXPECT_FALSE(WithoutBlocking([&] { return task.PerformUpdate(); }, release));
  // The operations that open the device themselves refuse instead of sharing it with the run.
  bool isMiravolt = true;
  EXPECT_FALSE(WithoutBlocking([&] { return task.DetectIsMiravolt(isMiravolt); }, release));
  EXPECT_FALSE(WithoutBlocking([&] { return task.SetMiravoltInfo(true); }, release));
  std::string bleName;
  EXPECT_FALSE(WithoutBlocking([&] { return task.ReadBleDeviceName(bleName); }, release));
  EXPECT_FALSE(WithoutBlocking([&] { return task.WriteBleDeviceName("x"); }, release));
  EXPECT_FALSE(task.SetProperty(TaskPropertyId::DryRunMode, {true, ""}));
  auto newProvider = RecordedProvider(recorder_, "NEW");
  const auto ignored = newProvider->SharedState();
  // A provider handed over during a run is destroyed at once, and the one in use stays. Replacing
  // it would pull the image away from the update.
  task.SetImageProvider(std::move(newProvider));
  EXPECT_TRUE(ignored->destroyed);
  EXPECT_FALSE(provider->destroyed);
  // None of the calls made during the run may have reached a hook or opened either provider.
  EXPECT_EQ(recorder_.Take(), Calls{});

  release.count_down();
  EXPECT_TRUE(run.get());
  EXPECT_EQ(task.GetErrorCode(), errorcode::kVideoDeviceSendDataFail);
  // A finished run counts as 100, although the hook still says 42.
  EXPECT_EQ(task.GetUpdateProgress(), 100);
  // Nothing was cached while busy: the device is read now.
  recorder_.Take();
  EXPECT_TRUE(task.GetDeviceInfo(false).valid);
  EXPECT_EQ(recorder_.Take(), (Calls{"DoOpenDevice", "DoGetDeviceInfo false"}));
}

TEST_F(UpdateTaskTest, AnImageRecordNotCachedBeforeTheRunIsEmptyDuringIt) {
  FakeTask task(recorder_);
  task.GiveProvider();
  std::latch entered(1);
  std::latch release(1);
  task.HoldUpdate(&entered, &release);
  auto run = std::async(std::launch::async, [&] { return task.PerformUpdate(); });
  entered.wait();

  // The run has opened the image, but its record was never read, so the busy task answers with an
  // empty one instead of waiting.
  EXPECT_FALSE(WithoutBlocking([&] { return task.GetImageInfo(); }, release).valid);
  release.count_down();
  ASSERT_TRUE(run.get());
  recorder_.Take();
  // The busy answer was not cached; the provider is still open from the run, so it is not checked.
  EXPECT_TRUE(task.GetImageInfo().valid);
  EXPECT_EQ(recorder_.Take(), Calls{"DoGetImageInfo"});
}

TEST_F(UpdateTaskTest, ResetWaitsForARunningUpdate) {
  FakeTask task(recorder_);
  task.GiveProvider();
  std::latch entered(1);
  std::latch release(1);
  task.HoldUpdate(&entered, &release);
  auto run = std::async(std::launch::async, [&] { return task.PerformUpdate(); });
  entered.wait();
  recorder_.Take();

  // Runs on its own thread because Reset is expected to block until the update lets go.
  auto reset = std::async(std::launch::async, [&] { task.Reset(); });
  // Give Reset the chance to close the device too early; a correct Reset is still waiting.
  EXPECT_EQ(reset.wait_for(50ms), std::future_status::timeout);
  release.count_down();
  reset.get();
  ASSERT_TRUE(run.get());
  // The device is forgotten only once the run has let go of it.
  EXPECT_EQ(recorder_.Take(), (Calls{"DoPerformUpdate done", "DoGetUpdateResult", "DoCloseDevice",
                                     "DoForgetDevice", "Close"}));
  // Reset saw the task running, so the finished run stays finished.
  EXPECT_EQ(task.GetUpdateProgress(), 100);
  EXPECT_FALSE(task.PerformUpdate());
}

TEST_F(UpdateTaskTest, IdentityAndForwardedOperations) {
  FakeTask task(recorder_);
  // Goes through a const reference to the interface, so SetId and SetName must remain callable on
  // a const task.
  const IUpdateTask& view = task;
  view.SetId("eeprom");
  view.SetName("Update Video EEPROM");
  EXPECT_EQ(task.GetId(), "eeprom");
  EXPECT_EQ(task.GetName(), "Update Video EEPROM");

  EXPECT_TRUE(task.IsDeviceInteresting(0x7E57, 0x0881));
  EXPECT_FALSE(task.IsDeviceInteresting(0x7E57, 0x0882));
  // The relation describes the second version as seen from the first: 1.2.4 is newer than 1.2.3.
  EXPECT_EQ(task.GetVersionComparator()("1.2.3", "1.2.4"), VersionRelation::Newer);

  // The base hooks: ready, nothing to prepare, the first brand, the name left as it is.
  EXPECT_TRUE(task.CanPerformUpdate());
  EXPECT_TRUE(task.PrepareDevice());
  // Starts as true, so the false below shows that the call has written the variable.
  bool isMiravolt = true;
  EXPECT_TRUE(task.DetectIsMiravolt(isMiravolt));
  EXPECT_FALSE(isMiravolt);
  EXPECT_TRUE(task.SetMiravoltInfo(true));
  std::string name = "kept";
  EXPECT_TRUE(task.ReadBleDeviceName(name));
  EXPECT_EQ(name, "kept");
  EXPECT_TRUE(task.WriteBleDeviceName("x"));
  task.RevertToDefaultMode();

  // Without a logger the message is dropped, not kept for later: the log checked below holds
  // "hello" alone.
  task.LogMessage("no logger yet", util::LogLevel::Info);
  CapturingLogger logger;
  task.SetLogger(&logger);
  task.LogMessage("hello", util::LogLevel::Warning);
  EXPECT_EQ(logger.Lines(), (std::vector<LogLine>{{LogLevel::Warning, "hello"}}));
}

TEST_F(UpdateTaskTest, TheTaskOwnsItsProvider) {
  std::shared_ptr<ProviderState> first;
  std::shared_ptr<ProviderState> second;
  {
    FakeTask task(recorder_);
    first = task.GiveProvider("A");
    // A plain pointer that the task still owns. It is valid until the provider is replaced, so it
    // is not used after the next GiveProvider.
    IImageProvider* firstPointer = task.GetImageProvider();
    ASSERT_NE(firstPointer, nullptr);
    EXPECT_EQ(firstPointer->GetSourceName(), "A");
    second = task.GiveProvider("B");
    // Replacing the provider of an idle task destroys the old one right away; the last one goes
    // with the task at the end of the block.
    EXPECT_TRUE(first->destroyed);
    EXPECT_EQ(task.GetImageProvider()->GetSourceName(), "B");
  }
  EXPECT_TRUE(second->destroyed);
}

TEST(ActionProgress, MapsAStepOntoItsShare) {
  // The expected values round down twice. For 3 of 7 with span 80 and offset 10, the share is 42
  // percent, 42 percent of 80 is 33, and the offset makes 43; rounding once at the end would give
  // 44.
  const struct {
    int span;
    int offset;
    int done;
    int total;
    int expected;
  } cases[] = {
      {80, 10, 3, 7, 43},
      {80, 10, 0, 7, 10},
      {80, 10, 7, 7, 90},
      {80, 10, 5, 4, 90},  // more than done is done
      {55, 2, 16, 70000, 2},
      {55, 2, 35000, 70000, 29},
      {35, 57, 1, 1, 92},
      {90, 0, 1999999, 2000000, 89},
      // Single-precision arithmetic: 0.53f * 100 is just below 53.
      {100, 0, 53, 100, 52},
      {75, 0, 84, 100, 62},
  };
  for (const auto& c : cases) {
    // A value outside every expected result, so a progress that was not written cannot pass.
    int value = -7;
    ActionProgress{&value, c.span, c.offset}.Update(c.done, c.total);
    EXPECT_EQ(value, c.expected) << c.span << " " << c.offset << " " << c.done << "/" << c.total;
  }
}

TEST(ActionProgress, RejectsNegativeProgressAndEmptyTotals) {
  // A total of zero or less is refused, and so is a negative count. Zero done with a positive
  // total is fine, as the 0 of 7 case above shows.
  const struct {
    int done;
    int total;
  } cases[] = {{0, 0}, {-1, 5}, {3, 0}, {1, -1}, {-1, -1}};
  for (const auto& c : cases) {
    int value = -7;
    try {
      ActionProgress{&value, 10, 0}.Update(c.done, c.total);
      // Reached when Update returns normally. Exceptions not derived from std::logic_error are not
      // caught here and fail the test as well.
      ADD_FAILURE() << "no exception for " << c.done << "/" << c.total;
    } catch (const std::logic_error& error) {
      EXPECT_STREQ(error.what(), "Numerator and denominator must be positive");
    }
    // The check must come before the write: a refused step leaves the progress as it was.
    EXPECT_EQ(value, -7);
  }
}

}  // namespace
}  // namespace zentrova::fwupdate::backend
