/*
 * Runs the driver without a window, against a scripted controller whose tasks, versions and
 * answers each test chooses. Make() performs the set-up steps in order, with the event bridge
 * attached first. The script collects controller calls, log lines and enabled flags, while the
 * driver's own events come back through the bridge into `events`. Some of them arrive inside the
 * call and others only after queue->RunPending(), so several tests look at `events` both before
 * and after running the queue.
 */
#include "gui/ZovaImpl.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "base/ErrorCode.h"
#include "gui/ZovaDelegation.h"
#include "tests/gui/GuiTestSupport.h"

namespace zentrova::fwupdate::gui::testing {
namespace {

using util::LogLevel;

class DriverTest : public ::testing::Test {
 protected:
  DriverTest() {
    auto note = [this](const std::string& what) {
      return [this, what] { events.push_back(what); };
    };
    // The retry-with-timeout callback is left unset, so that event would leave no mark in
    // `events`.
    callbacks.onDeviceAdded = note("added");
    callbacks.onDeviceRemoved = note("removed");
    callbacks.onUiShouldUpdate = note("ui");
    callbacks.onWaitDialogShouldDisplay = [this](bool b) {
      events.push_back(b ? "wait(1)" : "wait(0)");
    };
    callbacks.onRetryGetDeviceVersion = note("retry");
    callbacks.onUpdateFailedWithError = [this](const std::string& e) {
      events.push_back("failed(" + e + ")");
    };
    callbacks.onShouldStopMiracastTimer = note("stopTimer");
    callbacks.onRefreshCurrentView = note("refresh");
    bridge->setDelegate(&callbacks);
  }

  // The driver as the window sets it up.
  ZovaImpl& Make(bool stressMode = false) {
    // Calling Make again builds the new driver before the old one is destroyed, and references to
    // the old one are then dead. Both share the bridge, the queue and the callbacks. A test that
    // replaces `script` or `logPath` has to call Make again for the change to count.
    driver = std::make_unique<ZovaImpl>(logPath, "1.2.3", stressMode, FactoryOf(script), queue);
    driver->setDelegate(bridge);
    driver->InitializeController();
    driver->RegisterForPnpNotification();
    driver->InitializeUIThread();
    return *driver;
  }
  // Reads the file from disk, not the scripted log; a file that cannot be opened gives an empty
  // text.
  std::string LogFileText() const {
    std::ifstream in(logPath);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> lines;
    for (const auto& entry : script->log) lines.push_back(entry.second);
    return lines;
  }
  // An empty version stands for "none": the task then has a default DeviceInfo or ImageInfo. The
  // image is named after the id in upper case, so "video" gets "VIDEO". The returned script lets a
  // test change the task after set-up.
  std::shared_ptr<TaskScript> Add(const std::string& id, const std::string& device,
                                  const std::string& image) {
    return script->Add(id, device.empty() ? DeviceInfo{} : Found("Corso", device),
                       image.empty() ? ImageInfo{} : Image(UpperName(id), image));
  }
  static std::string UpperName(std::string id) {
    for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return id;
  }

  TempDir dir;
  std::string logPath = dir.path() + "/ZovaFWUpdate_20240102at030405.log";
  std::shared_ptr<ControllerScript> script = std::make_shared<ControllerScript>();
  std::shared_ptr<platform::QueueDispatcher> queue = std::make_shared<platform::QueueDispatcher>();
  std::shared_ptr<ZovaDelegation> bridge = ZovaDelegation::Create(queue);
  ZovaImplementationDelegate callbacks;
  std::vector<std::string> events;
  // Declared last and so destroyed first, while the bridge, the callbacks and the event list it
  // reports to still exist.
  std::unique_ptr<ZovaImpl> driver;
};

TEST_F(DriverTest, SetUpWritesTheBannerRegistersTheCameraTasksAndGivesThemTheirImages) {
  Add("video", "2.2", "2.3");
  Add("eeprom", "1.4", "1.5");
  Add("videoble", "3.7", "3.8");
  ZovaImpl& d = Make();
  EXPECT_TRUE(
      script->Logged(LogLevel::Info, "\n\n>>>> Zova Firmware Update Tool (UI mode) version:1.2.3"));
  EXPECT_EQ(script->registered, (std::vector<std::string>{"video", "eeprom", "videoble"}));
  EXPECT_EQ(script->providers,
            (std::map<std::string, std::string>{
                {"video", "VIDEO"}, {"eeprom", "EEPROM"}, {"videoble", "VIDEOBLE"}}));
  // The banner must reach the real file as well as the scripted logger.
  EXPECT_NE(LogFileText().find(">>>> Zova Firmware Update Tool (UI mode) version:1.2.3"),
            std::string::npos);
  ASSERT_EQ(script->handlers.size(), 1u);
  // The driver registers itself as the one receiver of device arrivals and removals.
  EXPECT_EQ(script->handlers[0], &d);
  EXPECT_NE(d.createdTime(), 0);
  EXPECT_EQ(d.updateStartTime(), 0);
  EXPECT_EQ(d.logger(), d.controller()->GetLogger());
  d.AppendToLog("from the window", LogLevel::Warning);
  EXPECT_TRUE(script->Logged(LogLevel::Warning, "from the window"));
}

TEST_F(DriverTest, SetUpStopsEarlyWhenSomethingIsMissing) {
  {
    SCOPED_TRACE("log file cannot be made: no banner, no tasks");
    // The parent directories do not exist and opening a log file does not create them, so set-up
    // stops at its first step.
    logPath = dir.path() + "/missing/dir/x.log";
    Make();
    EXPECT_TRUE(script->log.empty());
    EXPECT_TRUE(script->registered.empty());
  }
  {
    SCOPED_TRACE("a task refused: no images");
    script = std::make_shared<ControllerScript>();
    script->acceptRegistration = false;
    // A writable path again; with the one from the block above, set-up would stop before it came
    // to registering tasks.
    logPath = dir.path() + "/refused.log";
    Make();
    EXPECT_TRUE(script->Logged(LogLevel::Info, "ERROR: Unable to register backend."));
    EXPECT_TRUE(script->providers.empty());
  }
  {
    SCOPED_TRACE("no PnP provider");
    script = std::make_shared<ControllerScript>();
    script->hasPnp = false;
    Make();
    EXPECT_TRUE(script->Logged(LogLevel::Info, "Unable to get pnpProvider.."));
  }
  {
    SCOPED_TRACE("no logger: nothing is logged, nothing registered");
    script = std::make_shared<ControllerScript>();
    script->hasLogger = false;
    ZovaImpl& d = Make();
    EXPECT_TRUE(script->registered.empty());
    EXPECT_EQ(d.logger(), nullptr);
    d.AppendToLog("lost", LogLevel::Info);  // no logger: nothing happens
  }
}

TEST_F(DriverTest, TasksAreEnabledExactlyWhenTheImageIsNewer) {
  // One task for each case: image newer, equal, older, no device, no image. Only the first may
  // stay enabled.
  Add("video", "2.2.100", "2.3.159");
  Add("eeprom", "1.5", "1.5");
  Add("videoble", "3.9", "3.8");
  Add("nodevice", "", "1.0");
  Add("noimage", "1.0", "");
  ZovaImpl& d = Make();
  // Every flag starts as true, so each false below was set by InitializeTasks and is not just a
  // default.
  for (const auto& t : script->tasks) script->enabled[t->id] = true;
  std::ostringstream out;
  // The task ids go to std::cout, which is pointed at a local buffer for the call. The old buffer
  // must be put back before `out` is destroyed, or std::cout would write through a dangling
  // pointer.
  std::streambuf* previous = std::cout.rdbuf(out.rdbuf());
  d.InitializeTasks();
  std::cout.rdbuf(previous);
  EXPECT_EQ(out.str(), "video\neeprom\nvideoble\nnodevice\nnoimage\n");
  EXPECT_EQ(script->enabled, (std::map<std::string, bool>{{"video", true},
                                                          {"eeprom", false},
                                                          {"videoble", false},
                                                          {"nodevice", false},
                                                          {"noimage", false}}));
  EXPECT_TRUE(d.HasConnectedDevices());
  EXPECT_TRUE(d.HasEnabledTasks());
}

TEST_F(DriverTest, AMiracastDeviceThatIsNotReadyStartsAVersionQuery) {
  auto miracast = Add("amiracast", "1.0", "2.0");
  // The image is newer (2.0 against 1.0), yet the failed preparation alone keeps the task disabled
  // and unlisted and starts the query.
  miracast->prepareSucceeds = false;
  ZovaImpl& d = Make();
  std::ostringstream out;
  std::streambuf* previous = std::cout.rdbuf(out.rdbuf());
  d.InitializeTasks();
  std::cout.rdbuf(previous);
  EXPECT_EQ(out.str(), "");
  EXPECT_FALSE(script->enabled["amiracast"]);
  EXPECT_TRUE(d.miracastQueryActive());
  EXPECT_TRUE(events.empty());  // posted
  queue->RunPending();
  EXPECT_EQ(events, (std::vector<std::string>{"retry"}));

  // The versions have not changed; with the preparation now succeeding, the same call enables the
  // task.
  miracast->prepareSucceeds = true;
  d.InitializeTasks();
  EXPECT_TRUE(script->enabled["amiracast"]);
}

TEST_F(DriverTest, AMissingComparatorIsAProgrammingError) {
  Add("video", "1.0", "2.0")->hasComparator = false;
  // Set-up itself gets through, so the comparator is first needed by the three calls below.
  ZovaImpl& d = Make();
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { d.InitializeTasks(); }, [&] { d.GetTaskInfos(); }, [&] { d.getVersionInfo(); }}) {
    // A try block rather than EXPECT_THROW, because the message is checked too. An exception of
    // another type is not caught here and fails the test.
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "Invalid version comparator returned by task");
    }
  }
}

TEST_F(DriverTest, TaskInfosCarryTheLocalizedVerdict) {
  zentrova::testing::TempBundle bundle;
  // The table has texts for three verdicts only. Task "e" therefore shows the key
  // IDS_VERSION_UNKNOWN itself, while "d", which has no device to compare, gets an empty text.
  bundle.WriteStrings({{"IDS_VERSION_TARGETNEWER", "newer!"},
                       {"IDS_VERSION_SAME", "same!"},
                       {"IDS_VERSION_SOURCENEWER", "older!"}});
  Add("a", "1.0", "2.0");
  Add("b", "2.0", "2.0");
  Add("c", "3.0", "2.0");
  Add("d", "", "2.0");
  Add("e", "abc", "2.0");  // not a dotted version: undetermined, and no text in this table
  ZovaImpl& d = Make();
  d.GetTaskInfos();
  const ZovaTaskInfos& infos = d.taskInfos();
  const struct {
    const char* id;
    bool canUpdate;
    const char* text;
  } cases[] = {{"a", true, "newer!"},
               {"b", false, "same!"},
               {"c", false, "older!"},
               {"d", false, ""},
               {"e", false, "IDS_VERSION_UNKNOWN"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Checked first because at() throws for a missing key, which would end the test without naming
    // the task.
    ASSERT_EQ(infos.count(c.id), 1u);
    EXPECT_EQ(infos.at(c.id).details.canUpdate, c.canUpdate);
    EXPECT_EQ(infos.at(c.id).details.relationText, c.text);
  }
  EXPECT_FALSE(infos.at("d").device.valid);
  EXPECT_EQ(infos.at("a").image.version, "2.0");
  // One heading for the whole call, although five tasks were read.
  EXPECT_EQ(script->LoggedCount("\n\nGetTaskInfos"), 1);
}

TEST_F(DriverTest, NoCameraMeansNoDeviceNoVerdictsAndNothingEnabled) {
  Add("video", "", "2.3.159");
  Add("eeprom", "", "1.5");
  ZovaImpl& d = Make();
  d.InitializeTasks();
  EXPECT_FALSE(d.HasConnectedDevices());
  EXPECT_FALSE(d.HasEnabledTasks());
  // With no device there is nothing to compare, so no line with "=>" follows the image.
  EXPECT_EQ(d.getVersionInfo(), "\nLog path: " + logPath +
                                    "\n\n\nVIDEO\n    Device not found\n"
                                    "    Image: VIDEO    Target Version: 2.3.159\n"
                                    "\n\nEEPROM\n    Device not found\n"
                                    "    Image: EEPROM    Target Version: 1.5\n");
  // operator[] adds a false entry if none exists, so this holds whether the driver cleared the
  // flag or never set it.
  EXPECT_FALSE(script->enabled["video"]);
}

TEST_F(DriverTest, VersionInfoLines) {
  Add("video", "2.2.100", "2.3.159");
  Add("eeprom", "1.5", "1.5");
  // The image name WAUDIO is listed as AUDIO, while the heading made from the task id stays
  // WAUDIO.
  Add("waudio", "", "1.0")->image.name = "WAUDIO";
  Add("amiracast", "1.0", "")->device.name = "Adapter";
  ZovaImpl& d = Make();
  d.InitializeTasks();
  // Only the video task, whose image is newer, gets the line that the device will be updated. A
  // task lacking a device or an image gets no verdict at all.
  const std::string expected = "\nLog path: " + logPath + "\n" +
                               "\n\nVIDEO\n"
                               "    Device: Corso    Current Version: 2.2.100\n"
                               "    Image: VIDEO    Target Version: 2.3.159\n"
                               "    => Target version newer than current\n"
                               "    => Device will be updated\n"
                               "\n\nEEPROM\n"
                               "    Device: Corso    Current Version: 1.5\n"
                               "    Image: EEPROM    Target Version: 1.5\n"
                               "    => " +
                               VersionRelationText(VersionRelation::Same) +
                               "\n"
                               "\n\nWAUDIO\n"
                               "    Device not found\n"
                               "    Image: AUDIO    Target Version: 1.0\n"
                               "\n\nAMIRACAST\n"
                               "    Device: Adapter    Current Version: 1.0\n"
                               "    Image not found\n";
  EXPECT_EQ(d.getVersionInfo(), expected);
}

TEST_F(DriverTest, TheTaskTableInTheLog) {
  Add("video", "2.2.100", "2.3.159");
  Add("eeprom", "", "");
  auto miracast = Add("amiracast", "1.0", "1.0");
  miracast->image.name = "AMIRACAST";
  // Both versions are 1.0, so the verdict "newer" comes from the extra texts, 5 on the device
  // against 6 in the image.
  miracast->device.extraText1 = "5";
  miracast->image.extraText1 = "6";
  ZovaImpl& d = Make();
  script->enabled["video"] = true;
  // Drops the lines written during set-up, so that the whole log can be compared with the table.
  script->log.clear();
  // The table reports the flags as they are: the miracast task is listed as not enabled even
  // though its image counts as newer.
  d.ListEnabledTasks();
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "Tasks:\n",
                            "  video task",
                            "    Enabled: yes",
                            "    Device: Corso, 2.2.100",
                            "    Image: VIDEO, 2.3.159",
                            "    => Target version newer than current",
                            "  eeprom task",
                            "    Enabled: no",
                            "    Device: (none)",
                            "    Image: (none)",
                            "  amiracast task",
                            "    Enabled: no",
                            "    Device: Corso, 1.0",
                            "    Image: MIRACAST, 1.0",
                            "    => Target version newer than current",
                        }));
  for (const auto& entry : script->log) EXPECT_EQ(entry.first, LogLevel::Info);
}

TEST_F(DriverTest, ARefusedUpdateRaisesTheFailureWithTheErrorText) {
  Add("video", "2.2", "2.3");
  ZovaImpl& d = Make();
  // The first two rows are refused by the check beforehand, the last two by the start itself. Only
  // a refusal by the check adds two line breaks after the error text. A code without a text, such
  // as 42, gives an empty message and no line breaks.
  const struct {
    bool canPerform;
    bool startAccepted;
    int code;
    std::string event;
    const char* line;
  } cases[] = {
      {false, true, util::errorcode::kHostBatteryLevel,
       "failed(" + T("IDS_HOST_BATTERY_LEVEL") + "\n\n)",
       "[PerformUpdate] - One of the task reports update cannot proceed."},
      {false, true, util::errorcode::kNone, "failed()",
       "[PerformUpdate] - One of the task reports update cannot proceed."},
      {true, false, util::errorcode::kNoEnabledUpdates,
       "failed(" + T("IDS_ERROR_NO_ENABLED_UPDATES") + ")",
       "[PerformUpdate] - Unable to start update"},
      {true, false, 42, "failed()", "[PerformUpdate] - Unable to start update"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    script->canPerform = c.canPerform;
    script->startAccepted = c.startAccepted;
    script->errorCode = c.code;
    events.clear();
    script->calls.clear();
    EXPECT_FALSE(d.PerformUpdate());
    EXPECT_EQ(events, (std::vector<std::string>{c.event}));
    EXPECT_TRUE(script->Logged(LogLevel::Info, c.line));
    // A refusal by the check must end the attempt before the controller is asked to start.
    EXPECT_EQ(script->Count("StartUpdate"), c.canPerform ? 1 : 0);
  }
  EXPECT_TRUE(script->Logged(LogLevel::Info,
                             "[PerformUpdate] - Starting update of the selected components ..."));
}

TEST_F(DriverTest, AnAcceptedUpdateResetsTheControllerFirst) {
  Add("video", "2.2", "2.3");
  ZovaImpl& d = Make();
  script->calls.clear();
  EXPECT_TRUE(d.PerformUpdate());
  // The order matters: the tasks are asked first, then the state of an earlier run is reset, and
  // only then does the update start.
  EXPECT_EQ(script->calls, (std::vector<std::string>{"CanPerformUpdate", "Reset", "StartUpdate"}));
  EXPECT_TRUE(events.empty());
}

TEST_F(DriverTest, DeviceChangesAreQueuedAndHandledTogether) {
  Add("video", "2.2", "2.3");
  ZovaImpl& d = Make();
  const std::string camera = R"(\\?\LOC_1&VID_7e57&PID_0881)";
  const std::string pod = R"(\\?\LOC_2&VID_7e57&PID_0886)";
  // The pod is not of interest and the camera is, so the order of arrival decides how many events
  // the search below has to ask about.
  script->Arrive(pod);
  script->Arrive(camera);
  script->Leave(pod);
  // The window hears of each change at once; the driver only stores them until
  // ProcessDeviceChangeEvents is called.
  EXPECT_EQ(events, (std::vector<std::string>{"added", "added", "removed"}));
  EXPECT_TRUE(script->Logged(LogLevel::Info, "Device arrival: " + camera));
  EXPECT_TRUE(script->Logged(LogLevel::Info, "Device removal: " + pod));
  ASSERT_EQ(d.deviceChangeEvents().size(), 3u);
  EXPECT_TRUE(d.deviceChangeEvents()[2].removal);

  events.clear();
  script->calls.clear();
  d.ProcessDeviceChangeEvents();
  // The search stops at the first relevant event; one refresh for all three.
  EXPECT_EQ(script->calls,
            (std::vector<std::string>{"IsDeviceInteresting(" + pod + ")",
                                      "IsDeviceInteresting(" + camera + ")", "Reset"}));
  EXPECT_EQ(events, (std::vector<std::string>{"refresh"}));
  EXPECT_TRUE(d.deviceChangeEvents().empty());
  EXPECT_TRUE(
      script->Logged(LogLevel::Info, "Detected device changes. Updating device status ..."));

  events.clear();
  script->calls.clear();
  // The stored events were used up, so a second call neither resets the controller nor refreshes
  // the window.
  d.ProcessDeviceChangeEvents();
  EXPECT_TRUE(script->calls.empty());
  EXPECT_TRUE(events.empty());
}

TEST_F(DriverTest, ChangesOfNoInterestOrDuringAnUpdateAreDropped) {
  Add("video", "2.2", "2.3");
  ZovaImpl& d = Make();
  for (bool running : {false, true}) {
    SCOPED_TRACE(running);
    // The first pass is an idle controller with the uninteresting pod, the second a running update
    // with the camera. In both the events are thrown away, not kept for later, and the controller
    // is not reset, which matters most in the middle of an update.
    script->idle = !running;
    script->Arrive(running ? R"(\\?\LOC_1&VID_7e57&PID_0881)" : R"(\\?\LOC_2&VID_7e57&PID_0886)");
    events.clear();
    script->calls.clear();
    d.ProcessDeviceChangeEvents();
    EXPECT_TRUE(d.deviceChangeEvents().empty());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(script->Count("Reset"), 0);
  }
}

TEST_F(DriverTest, ResetTaskInfoReplacesOnlyAKnownEntry) {
  auto video = Add("video", "2.2", "2.3");
  ZovaImpl& d = Make();
  IUpdateTask* task = d.controller()->GetMutableTasks()[0];
  bool unused = false;
  // Without an entry from GetTaskInfos the task is still enabled or disabled by its versions (2.3
  // over 2.2 enables it), but no entry is created and no event is raised, not even a posted one.
  d.ResetTaskInfo(task, unused);  // no entry yet
  EXPECT_TRUE(script->enabled["video"]);
  EXPECT_TRUE(d.taskInfos().empty());
  EXPECT_TRUE(
      script->Logged(LogLevel::Info, "[ResetTaskInfo] - canUpdate: 1 Task: video CanUpdate: 1"));
  queue->RunPending();
  EXPECT_TRUE(events.empty());

  d.GetTaskInfos();
  const struct {
    const char* device;
    bool canUpdate;
    const char* text;
  } cases[] = {{"2.3", false, "Target and Device have same version"},
               {"2.4", false, "Target is Older than the device version"},
               {"2.1", true, "Target is newer than Device version"},
               {"(unknown)", false, "Unknown Version"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    // The image stays at 2.3 while the device version moves around it. The entry must follow the
    // task's present version, not the one stored by GetTaskInfos.
    video->device.version = c.device;
    events.clear();
    d.ResetTaskInfo(task, unused);
    EXPECT_EQ(d.taskInfos().at("video").details.relationText, c.text);
    EXPECT_EQ(d.taskInfos().at("video").details.canUpdate, c.canUpdate);
    EXPECT_EQ(script->enabled["video"], c.canUpdate);
    // The refresh arrives inside the call, the UI update only once the queue has run.
    EXPECT_EQ(events, (std::vector<std::string>{"refresh"}));
    queue->RunPending();
    EXPECT_EQ(events, (std::vector<std::string>{"refresh", "ui"}));
  }
  // A null task must be accepted without a crash.
  d.ResetTaskInfo(nullptr, unused);
}

TEST_F(DriverTest, MiracastQueryRetriesRevertsOnceAndStops) {
  auto miracast = Add("amiracast", "", "2.0");
  miracast->device.version = "(unknown)";
  ZovaImpl& d = Make();
  // Creates the entry for the task. Without it the rounds below would raise neither "refresh" nor
  // "ui".
  d.GetTaskInfos();
  // Rounds 1 to 7 only reset the task and ask again. Round 8 also reverts it, and round 9 shows
  // that the revert is not repeated although the version is still unknown.
  for (int round = 1; round <= 9; ++round) {
    events.clear();
    d.ResetMiracastTask();
    queue->RunPending();
    EXPECT_EQ(d.miracastRetryCount(), round);
    EXPECT_TRUE(d.miracastQueryActive());
    EXPECT_EQ(miracast->reverts, round >= 8 ? 1 : 0);
    EXPECT_EQ(events, (std::vector<std::string>{"refresh", "retry", "ui"}));
  }
  EXPECT_EQ(miracast->resets, 9);

  // A known version ends the query: the timer and the wait dialog are stopped through the queue,
  // and the retry count and the revert mark go back to their starting values for the next query.
  miracast->device = Found("Miracast", "1.0");  // the version arrived
  events.clear();
  d.ResetMiracastTask();
  EXPECT_EQ(events, (std::vector<std::string>{"refresh"}));
  queue->RunPending();
  EXPECT_EQ(events, (std::vector<std::string>{"refresh", "stopTimer", "wait(0)", "ui"}));
  EXPECT_EQ(d.miracastRetryCount(), 0);
  EXPECT_FALSE(d.miracastReverted());
  EXPECT_FALSE(d.miracastQueryActive());
}

TEST_F(DriverTest, MiracastQueryGivesUpOnADeviceThatSaysSoAndWaitsForAnIdleController) {
  auto miracast = Add("amiracast", "", "2.0");
  // 0x10008 & 0xFFFF is 8, the smallest value above 7, so the query stops without counting a
  // retry.
  miracast->device.extraNumber = 0x10008;  // low 16 bits above 7
  ZovaImpl& d = Make();
  // While the controller is busy the task must not be reset, so the call leaves it alone.
  script->idle = false;
  d.ResetMiracastTask();
  EXPECT_EQ(miracast->resets, 0);
  script->idle = true;
  d.ResetMiracastTask();
  queue->RunPending();
  EXPECT_EQ(d.miracastRetryCount(), 0);
  EXPECT_EQ(events, (std::vector<std::string>{"stopTimer", "wait(0)"}));

  events.clear();
  // The stop itself is posted, so nothing has arrived when the call returns.
  d.StopMiracastVersionQuery();
  EXPECT_TRUE(events.empty());
  driver.reset();  // the posted stop runs after the driver is gone: nothing happens
  queue->RunPending();
  EXPECT_TRUE(events.empty());
}

TEST_F(DriverTest, StressModeRemembersAndRestoresTheSelection) {
  for (bool stress : {false, true}) {
    SCOPED_TRACE(stress);
    // A new script for each pass; otherwise Add would append the same two tasks a second time.
    script = std::make_shared<ControllerScript>();
    Add("video", "1", "2");
    Add("eeprom", "1", "2");
    ZovaImpl& d = Make(stress);
    script->enabled = {{"video", true}, {"eeprom", false}};
    d.SaveEnabledTasks();
    // The selection is swapped after saving. In stress mode StartUpdateLoop brings back the saved
    // one (video on, eeprom off); without it the swapped one stays.
    script->enabled = {{"video", false}, {"eeprom", true}};
    EXPECT_TRUE(d.StartUpdateLoop());
    EXPECT_EQ(script->enabled["video"], stress);
    EXPECT_EQ(script->enabled["eeprom"], !stress);
  }
}

TEST_F(DriverTest, BrandSetting) {
  // The result tells whether the file was there, the flag what it said. Only the string "1" sets
  // the flag: the integer 1, another key or an unreadable list all give false with a true result.
  const struct {
    std::optional<std::string> file;  // none: no Brand.plist
    bool result;
    bool flag;
  } cases[] = {
      {"<plist><dict><key>miravolt</key><string>1</string></dict></plist>", true, true},
      {"<plist><dict><key>miravolt</key><string>0</string></dict></plist>", true, false},
      {"<plist><dict><key>miravolt</key><integer>1</integer></dict></plist>", true, false},
      {"<plist><dict><key>other</key><string>1</string></dict></plist>", true, false},
      {"not a property list", true, false},
      {std::nullopt, false, true},  // untouched
  };
  // One driver serves all rows while the bundle changes under it, so the file must be read at each
  // call.
  ZovaImpl& d = Make();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.value_or("(none)"));
    BundleCopy bundle;
    bundle.Remove("Brand.plist");
    if (c.file) bundle.Write("Brand.plist", *c.file);
    // Starts as true, so that a false was really written by the call and the row without a file
    // can show that the flag is left alone.
    bool flag = true;
    EXPECT_EQ(d.isMiravoltExe(flag), c.result);
    EXPECT_EQ(flag, c.flag);
  }
}

TEST_F(DriverTest, TheShippedBrandIsZentrova) {
  ZovaImpl& d = Make();
  bool flag = true;
  EXPECT_TRUE(d.isMiravoltExe(flag));
  EXPECT_FALSE(flag);
}

// The driver owns its controller. The test keeps `script`, which outlives both and so can still be
// asked after the controller is gone.
TEST_F(DriverTest, DestroyingTheDriverDestroysTheController) {
  Make();
  EXPECT_FALSE(script->destroyed);
  driver.reset();
  EXPECT_TRUE(script->destroyed);
}

}  // namespace
}  // namespace zentrova::fwupdate::gui::testing
