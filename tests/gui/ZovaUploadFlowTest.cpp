// The debug-log upload as the window runs it: when it asks, what No and Yes do, that the
// transfers run on the background queue behind the wait window, and what reaches the fake S3
// store and Firehose stream (whose signature check is botocore's).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

#include "platform/HostIdentity.h"
#include "tests/analytic/FakeAws.h"
#include "tests/gui/GuiTestSupport.h"

namespace zentrova::fwupdate::gui::testing {
namespace {

using O = ZovaOutlet;
using util::LogLevel;
using zentrova::testing::FakeAws;

using zentrova::testing::kNotSent;
using zentrova::testing::kRecordNotSent;
using zentrova::testing::kRecordSent;
using zentrova::testing::kSent;

std::string UtcText(std::time_t time) {
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// The manual queue until `threaded` is set; then every piece of work gets a thread of its own.
class OnDemandThreadQueue : public ManualQueue {
 public:
  ~OnDemandThreadQueue() override { JoinAll(); }
  void Run(std::function<void()> work) override {
    if (!threaded) return ManualQueue::Run(std::move(work));
    threads.emplace_back(std::move(work));
  }
  void JoinAll() {
    for (std::thread& thread : threads) thread.join();
    threads.clear();
  }
  bool threaded = false;
  std::vector<std::thread> threads;
};

class DebuglogUpload : public WindowTest {
 protected:
  DebuglogUpload() {
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      host_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    }
    host_.push_back(std::make_unique<ScopedEnv>("HOME", home_.path()));
    host_.push_back(std::make_unique<ScopedEnv>("TZ", "UTC0"));
    tzset();
  }
  ~DebuglogUpload() override {
    window.reset();
    env_.clear();
    host_.clear();
    tzset();
  }

  // A setting of this case (`env_.clear()` drops them all).
  void Set(const char* name, const std::string& value) {
    env_.push_back(std::make_unique<ScopedEnv>(name, value));
  }
  void Unset(const char* name) { env_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt)); }
  // The fake store and stream, named by the upload's environment settings.
  void Configure() {
    if (!aws) aws = std::make_unique<FakeAws>();
    const analytic::AwsSettings settings = aws->Settings();
    Set("ZOVA_AWS_ACCESS_KEY_ID", settings.accessKeyId);
    Set("ZOVA_AWS_SECRET_ACCESS_KEY", settings.secretAccessKey);
    Set("ZOVA_AWS_BUCKET", settings.releaseBucket);
    Set("ZOVA_AWS_ENDPOINT", settings.endpoint);
    Set("ZOVA_AWS_CA_FILE", settings.caFile);
    Set("ZOVA_AWS_CONNECT_TIMEOUT", "5");
    Set("ZOVA_AWS_TIMEOUT", "30");
  }
  std::string SettingsFile() const { return state_.path() + "/config/zova-fwupdate/cloud.conf"; }
  void WriteSettingsFile(const std::string& text) const {
    zentrova::testing::WriteFile(SettingsFile(), text);
    chmod(SettingsFile().c_str(), 0600);
  }

  // A new window over a new script, for cases that each need a run of their own.
  void Restart() {
    window.reset();
    script = std::make_shared<ControllerScript>();
    view = RecordingView{};
    CameraNeedsUpdate();
    Start();
  }
  // From page 1 through an update to page 5 (success) or 6, the row revealed.
  void RunUpdate(bool success) {
    StartUpdate();
    ASSERT_EQ(window->currentView(), kUpdateInProgressPage);
    script->total = 100;
    script->hasResult = true;
    script->success = success;
    script->idle = true;
    Tick();
    ASSERT_EQ(window->currentView(), success ? kUpdateCompletedPage : kUpdateFailedPage);
    timers->RunDelayed();
  }
  // The upload's own work and what it posts back to the GUI thread.
  void FinishUpload() {
    ASSERT_EQ(background->RunAll(), 1);
    Pump();
  }
  std::vector<std::string> RecordFields() const { return aws->RecordFields(); }
  // "CORSO CAMERA/<result>/<yyyy>/<MM>/<dd>/<HH>/<node>/MAC_<node>_v<mapped>_<result>_<file>",
  // with the date read from the log file's name.
  std::string ExpectedKey(const std::string& result, const std::string& mapped) const {
    const std::string path = window->logFile();
    const std::string file = path.substr(path.rfind('/') + 1);
    const std::string stamp = file.substr(file.rfind('_') + 1);  // yyyyMMddatHHmmss.log
    const std::string node = platform::HostIdentity::NodeId();
    return "CORSO CAMERA/" + result + "/" + stamp.substr(0, 4) + "/" + stamp.substr(4, 2) + "/" +
           stamp.substr(6, 2) + "/" + stamp.substr(10, 2) + "/" + node + "/MAC_" + node + "_v" +
           mapped + "_" + result + "_" + file;
  }

  TempDir home_;
  std::vector<std::unique_ptr<ScopedEnv>> host_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::unique_ptr<FakeAws> aws;
};

TEST_F(DebuglogUpload, TheQuestionComesOnlyWithSettingsThatOfferIt) {
  const struct {
    const char* name;
    std::function<void()> setUp;
    bool asked;
  } cases[] = {
      {"nothing configured", [] {}, false},
      {"no bucket",
       [this] {
         Configure();
         Unset("ZOVA_AWS_BUCKET");
       },
       false},
      {"no secret",
       [this] {
         Configure();
         Unset("ZOVA_AWS_SECRET_ACCESS_KEY");
       },
       false},
      {"turned off in the environment",
       [this] {
         Configure();
         Set("ZOVA_UPLOAD_QUESTION", "off");
       },
       false},
      {"turned off in the settings file",
       [this] {
         Configure();
         WriteSettingsFile("# no more questions\nupload_question = off\n");
       },
       false},
      {"configured", [this] { Configure(); }, true},
      {"configured in the settings file",
       [this] {
         Configure();
         Unset("ZOVA_AWS_BUCKET");
         WriteSettingsFile("bucket = zova-logs-test\nupload_question = on\n");
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env_.clear();
    std::filesystem::remove(SettingsFile());
    c.setUp();
    Restart();
    RunUpdate(true);
    Press(8);
    EXPECT_EQ(view.Count("AskYesNo"), c.asked ? 1 : 0);
    EXPECT_EQ(view.Count("TerminateApplication"), c.asked ? 0 : 1);
    if (c.asked) {
      EXPECT_TRUE(view.Answer(false));
      EXPECT_EQ(view.Count("TerminateApplication"), 1);
    }
    EXPECT_TRUE(background->pending.empty());
  }
  EXPECT_TRUE(aws->Journal().empty());
}

TEST_F(DebuglogUpload, NotAskedWhenNoUpdateRan) {
  Configure();
  const struct {
    const char* name;
    std::function<void()> close;
    bool terminated;
  } cases[] = {
      {"window closed on the start page", [this] { EXPECT_TRUE(window->MayClose()); }, false},
      {"never update confirmed",
       [this] {
         Press(1);
         Press(4);
       },
       true},
      {"update later confirmed",
       [this] {
         Press(2);
         Press(6);
       },
       true},
      {"a refused start, then close on the failed page",
       [this] {
         script->canPerform = false;
         StartUpdate();
         ASSERT_EQ(window->currentView(), kUpdateFailedPage);
         timers->RunDelayed();
         Press(9);
       },
       true},
      {"window closed while the update runs",
       [this] {
         StartUpdate();
         EXPECT_FALSE(window->MayClose());
         EXPECT_EQ(view.Count("ShakeWindow"), 1);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    c.close();
    EXPECT_EQ(view.Count("AskYesNo"), 0);
    EXPECT_EQ(view.Count("TerminateApplication"), c.terminated ? 1 : 0);
    EXPECT_TRUE(background->pending.empty());
  }
  EXPECT_TRUE(aws->Journal().empty());
}

TEST_F(DebuglogUpload, TheQuestionSaysWhatGoesWhereAndNoSendsNothing) {
  Configure();
  const struct {
    const char* name;
    std::optional<bool> answerAtOnce;
  } boxes[] = {{"a box that answers later", std::nullopt}, {"a blocking box", false}};
  for (const auto& box : boxes) {
    SCOPED_TRACE(box.name);
    Restart();
    RunUpdate(true);
    view.answerAtOnce = box.answerAtOnce;
    Press(8);
    ASSERT_EQ(view.questions.size(), 1u);
    const AskedQuestion& question = view.questions[0];
    EXPECT_EQ(question.title, T("UploadQuestionTitle"));
    for (const std::string& part :
         {window->logFile(), std::string("\"zova-logs-test\""),
          std::string("\"vc-oriane-eventapp-stream\""), std::string("us-west-2"),
          std::string("upload_question = off"), SettingsFile()}) {
      EXPECT_NE(question.text.find(part), std::string::npos) << part << " in\n" << question.text;
    }
    EXPECT_EQ(question.text.find("$@"), std::string::npos) << question.text;
    if (!box.answerAtOnce) {
      // The close waits for the answer; asking again is not asking twice.
      EXPECT_EQ(view.Count("TerminateApplication"), 0);
      Press(8);
      EXPECT_FALSE(window->MayClose());
      EXPECT_EQ(view.Count("AskYesNo"), 1);
      EXPECT_EQ(view.Count("TerminateApplication"), 0);
      EXPECT_TRUE(view.Answer(false));
    }
    EXPECT_EQ(view.Count("TerminateApplication"), 1);
    EXPECT_EQ(view.Count("OpenWaitWindow"), 0);
    EXPECT_TRUE(background->pending.empty());
    EXPECT_EQ(window->ExitCodeText(), "%{\n  \"exitCode\" : 0\n}%");
    // Declined once: later requests close without asking.
    EXPECT_TRUE(window->MayClose());
    EXPECT_EQ(view.Count("AskYesNo"), 1);
  }
  EXPECT_TRUE(aws->Journal().empty());
}

TEST_F(DebuglogUpload, YesSendsOffTheGuiThreadBehindTheWaitWindowThenEnds) {
  Configure();
  Restart();
  RunUpdate(false);
  EXPECT_FALSE(window->MayClose());  // held for the question, not refused
  EXPECT_EQ(view.Count("ShakeWindow"), 0);
  ASSERT_TRUE(view.Answer(true));

  EXPECT_EQ(view.Count("OpenWaitWindow"), 1);
  EXPECT_TRUE(window->isWaitWindowOpen());
  EXPECT_EQ(at(O::waitDeviceQueryTextField).text, T("UploadSending"));
  EXPECT_TRUE(at(O::buttonViewContainer).Hidden());
  EXPECT_EQ(background->pending.size(), 1u);
  EXPECT_TRUE(aws->Journal().empty());  // nothing on the GUI thread
  // While it sends the window stays: the transfers end within their timeouts.
  EXPECT_FALSE(window->MayClose());
  EXPECT_EQ(view.Count("ShakeWindow"), 1);
  Press(9);
  EXPECT_EQ(view.Count("TerminateApplication"), 0);

  ASSERT_EQ(background->RunAll(), 1);
  const auto objects = aws->Requests("s3");
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]["verdict"], "ok");
  EXPECT_EQ(aws->Requests("firehose").size(), 1u);
  EXPECT_EQ(view.Count("TerminateApplication"), 0);  // the end comes on the GUI thread
  EXPECT_FALSE(script->Logged(LogLevel::Info, kSent));

  Pump();
  EXPECT_TRUE(script->Logged(LogLevel::Info, kSent));
  EXPECT_TRUE(script->Logged(LogLevel::Info, kRecordSent));
  EXPECT_EQ(view.Count("CloseWaitWindow"), 1);
  EXPECT_FALSE(window->isWaitWindowOpen());
  EXPECT_EQ(at(O::waitDeviceQueryTextField).text, T("QueryingDevice"));
  EXPECT_EQ(view.Count("TerminateApplication"), 1);
  EXPECT_EQ(view.Count("AskYesNo"), 1);
  EXPECT_EQ(window->ExitCodeText(), "%{\n  \"exitCode\" : 1\n}%");
}

TEST_F(DebuglogUpload, TheStoreAndTheStreamGetTheRunAsItStarted) {
  Configure();
  Restart();
  RunUpdate(true);
  const std::time_t created = driver().createdTime();
  driver().setUpdateStartTime(created + 60);
  driver().setUpdateEndTime(created + 305);
  // The camera is back with its new firmware and the page is entered again, as the driver's
  // refresh does: the record still names the versions the run started from.
  for (const auto& task : script->tasks) task->device.version = task->image.version;
  window->gotoView(kUpdateCompletedPage);
  ASSERT_NE(at(O::deviceCurrentVersionTextView).Shown().find("2.3"), std::string::npos);

  Press(8);
  ASSERT_TRUE(view.Answer(true));
  FinishUpload();
  ASSERT_EQ(view.Count("TerminateApplication"), 1);

  const std::string key = ExpectedKey("Success", "2.3");
  const auto objects = aws->Requests("s3");
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]["verdict"], "ok");
  EXPECT_EQ(objects[0]["bucket"], "zova-logs-test");
  EXPECT_EQ(objects[0]["key"], key);
  // The run's log as it stood when it was sent (the upload's own lines come after).
  const std::string sent = FakeAws::ObjectBytes(objects[0]);
  const std::string log = zentrova::testing::ReadFile(window->logFile());
  EXPECT_NE(sent.find(">>Update Started."), std::string::npos) << sent;
  EXPECT_EQ(log.compare(0, sent.size(), sent), 0);
  EXPECT_EQ(sent.find(kSent), std::string::npos);
  EXPECT_NE(log.find(kSent), std::string::npos);

  const auto records = aws->Requests("firehose");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["stream"], "vc-oriane-eventapp-stream");
  const std::vector<std::string> fields = RecordFields();
  ASSERT_EQ(fields.size(), 10u);
  const std::string node = platform::HostIdentity::NodeId();
  EXPECT_EQ(fields[0], "CORSO CAMERA");
  EXPECT_EQ(fields[1], "FirmwareUpdate");
  EXPECT_EQ(fields[2], "2.3");
  EXPECT_EQ(fields[3], node);
  EXPECT_EQ(ZovaWindowController::GetNodeId(), node.empty() ? "" : node + "\n");
  EXPECT_EQ(fields[4], "Success");
  EXPECT_EQ(fields[5], UtcText(created));
  EXPECT_TRUE(std::regex_match(fields[6], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  EXPECT_GE(fields[6], fields[5]);
  EXPECT_EQ(fields[7], "zentrova_FirmwareUpdate_Oriane");
  EXPECT_EQ(fields[8], "Mac OS " + platform::HostIdentity::HostVersion());
  EXPECT_EQ(fields[9],
            "currentversion|0881_ca_2.2.100|targetversion|0881_ca_2.3.159|result|"
            "Success|duration|245|debuglog|zova-logs-test/" +
                key);
  // The host's own machine id never leaves it.
  std::string machineId = zentrova::testing::ReadFile("/etc/machine-id");
  if (!machineId.empty()) {
    machineId.erase(machineId.find_last_not_of('\n') + 1);
    for (char& ch : machineId) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::string flat = node;
    flat.erase(std::remove(flat.begin(), flat.end(), '-'), flat.end());
    EXPECT_NE(flat, machineId);
  }
}

TEST_F(DebuglogUpload, AWebBuildWithoutVersionMapOnADevelopmentHost) {
  BundleCopy bundle;
  auto info = BundleCopy::ShippedInfo();
  info["Web Support"] = "1";
  bundle.WriteInfo(info);
  bundle.Remove("versionMap.plist");
  bundle.Remove("Brand.plist");
  zentrova::testing::WriteFile(home_.path() + "/Documents/s3bucket.txt", "");
  Configure();
  Restart();
  RunUpdate(false);
  ASSERT_TRUE(window->mappedVersion().empty());
  Press(9);
  ASSERT_EQ(view.questions.size(), 1u);
  EXPECT_NE(view.questions[0].text.find("\"zova-logs-test-dev\""), std::string::npos);
  EXPECT_NE(view.questions[0].text.find("\"vc-oriane-eventapp-stream-dev\""), std::string::npos);
  ASSERT_TRUE(view.Answer(true));
  FinishUpload();
  EXPECT_EQ(window->mappedVersion(), "Unknown");

  const std::string key = ExpectedKey("Failure", "Unknown");
  const auto objects = aws->Requests("s3");
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]["bucket"], "zova-logs-test-dev");
  EXPECT_EQ(objects[0]["key"], key);
  const auto records = aws->Requests("firehose");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["stream"], "vc-oriane-eventapp-stream-dev");
  const std::vector<std::string> fields = RecordFields();
  ASSERT_EQ(fields.size(), 10u);
  EXPECT_EQ(fields[2], "Unknown");
  EXPECT_EQ(fields[4], "Failure");
  EXPECT_EQ(fields[7], "unknownbrand_FirmwareUpdate_WebRelease");
  const std::string duration =
      std::to_string(driver().updateEndTime() - driver().updateStartTime());
  EXPECT_EQ(fields[9],
            "currentversion|0881_ca_2.2.100|targetversion|0881_ca_2.3.159|result|"
            "Failure|duration|" +
                duration + "|debuglog|zova-logs-test-dev/" + key);
  EXPECT_EQ(view.Count("TerminateApplication"), 1);
}

TEST_F(DebuglogUpload, AFailedUploadStillEndsTheApplication) {
  const struct {
    const char* name;
    std::function<void()> setUp;
  } cases[] = {
      {"the store refuses", [this] { aws->SetStatus(403, 200); }},
      {"nothing listens at the address",
       [this] {
         Set("ZOVA_AWS_ENDPOINT", "127.0.0.1:9");
         Set("ZOVA_AWS_CONNECT_TIMEOUT", "2");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env_.clear();
    aws.reset();
    Configure();
    c.setUp();
    Restart();
    RunUpdate(true);
    Press(8);
    ASSERT_TRUE(view.Answer(true));
    FinishUpload();
    EXPECT_TRUE(script->Logged(LogLevel::Info, kNotSent));
    EXPECT_FALSE(script->Logged(LogLevel::Info, kSent));
    EXPECT_EQ(script->LoggedCount(kRecordSent) + script->LoggedCount(kRecordNotSent), 0);
    EXPECT_TRUE(aws->Requests("firehose").empty());
    EXPECT_EQ(view.Count("CloseWaitWindow"), 1);
    EXPECT_EQ(view.Count("TerminateApplication"), 1);
  }
}

TEST_F(DebuglogUpload, SendDebuglogIsTrueOnlyWhenBothWereAccepted) {
  Configure();
  const struct {
    int s3, firehose;
    bool result;
    std::vector<std::string> lines;
  } cases[] = {
      {200, 200, true, {kSent, kRecordSent}},
      {403, 200, false, {kNotSent}},
      {200, 500, false, {kSent, kRecordNotSent}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.s3) + "/" + std::to_string(c.firehose));
    aws->SetStatus(c.s3, c.firehose);
    Restart();
    script->log.clear();
    EXPECT_EQ(window->SendDebuglog(), c.result);
    std::vector<std::string> lines;
    for (const auto& [level, message] : script->log) {
      if (level == LogLevel::Info) lines.push_back(message);
    }
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(DebuglogUpload, OnARealThreadTheGuiThreadKeepsRunningUntilTheUploadEnds) {
  auto queue = std::make_shared<OnDemandThreadQueue>();
  background = queue;
  Configure();
  Restart();
  RunUpdate(true);
  Press(8);
  queue->threaded = true;
  ASSERT_TRUE(view.Answer(true));
  ASSERT_EQ(queue->threads.size(), 1u);
  // Waiting for the upload's thread and the fake services, not for any wait of the updater.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int turns = 0;
  while (view.Count("TerminateApplication") == 0 && std::chrono::steady_clock::now() < deadline) {
    window->WindowMoved();  // the GUI thread stays free for the window's own work
    Pump();
    ++turns;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  queue->JoinAll();
  ASSERT_EQ(view.Count("TerminateApplication"), 1);
  EXPECT_GT(turns, 1);
  EXPECT_TRUE(script->Logged(LogLevel::Info, kRecordSent));
  EXPECT_EQ(aws->Requests("s3").size(), 1u);
  EXPECT_EQ(aws->Requests("firehose").size(), 1u);
}

TEST_F(DebuglogUpload, TheWindowGoingAwayWhileItSendsIsSafe) {
  Configure();
  Restart();
  RunUpdate(true);
  Press(8);
  ASSERT_TRUE(view.Answer(true));
  window.reset();
  ASSERT_EQ(background->RunAll(), 1);  // the work owns its inputs
  Pump();
  EXPECT_EQ(aws->Requests("s3").size(), 1u);
  EXPECT_EQ(view.Count("TerminateApplication"), 0);
}

}  // namespace
}  // namespace zentrova::fwupdate::gui::testing
