#include "cli/ConsoleUpdater.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <streambuf>

#include "base/Clock.h"
#include "base/ErrorCode.h"
#include "cli/ConsoleMode.h"
#include "cli/JsonReport.h"
#include "device/DiagnosticOutput.h"

#include <nlohmann/json.hpp>
#include "tests/cli/FakeController.h"
#include "tests/support/CoutCapture.h"
#include "tests/support/TempDir.h"

namespace zentrova::fwupdate::clifrontend {
namespace {

namespace errorcode = util::errorcode;

namespace fs = std::filesystem;
using fwupdate::testing::ControllerScript;
using fwupdate::testing::FakeController;
using fwupdate::testing::FakeTask;

using zentrova::testing::CoutCapture;

DeviceInfo Device(const std::string& version) {
  DeviceInfo d;
  d.valid = true;
  d.name = "Corso";
  d.version = version;
  return d;
}
ImageInfo Image(const std::string& name, const std::string& version) {
  ImageInfo i;
  i.valid = true;
  i.name = name;
  i.version = version;
  return i;
}

// "[YYYY-MM-DD HH:MM:SS] " + rest, at `pos` of the log file text.
bool StampedAt(const std::string& file, std::size_t pos, const std::string& rest) {
  const std::string shape = "[dddd-dd-dd dd:dd:dd] ";
  if (file.size() < pos + shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const char c = file[pos + i];
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != shape[i])
      return false;
  }
  return file.compare(pos + shape.size(), rest.size(), rest) == 0;
}

const char* const kBanner =
    "Info: \n\n>>>> Zova Firmware Update Tool (CLI mode) version:1.0(100)\n";

class ConsoleUpdaterTest : public ::testing::Test {
 protected:
  std::unique_ptr<ConsoleUpdater> Make(bool force = false) {
    auto script = script_;
    return std::make_unique<ConsoleUpdater>(logPath_, "1.0", "100", force, [script] {
      return std::make_unique<FakeController>(script);
    });
  }
  std::unique_ptr<ConsoleUpdater> MakeInitialized(bool force = false) {
    auto updater = Make(force);
    EXPECT_TRUE(updater->Initialize());
    out_.Take();
    return updater;
  }
  std::string LogFile() const {
    std::ifstream in(logPath_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  const zentrova::testing::TempDir temp_{"ConsoleUpdater"};
  const std::string dir_ = temp_.path();
  std::string logPath_ = dir_ + "/LogFile.log";
  std::shared_ptr<ControllerScript> script_ = std::make_shared<ControllerScript>();
  CoutCapture out_;
  std::shared_ptr<util::ManualClock> clock_ = std::make_shared<util::ManualClock>();
  util::ScopedClock scopedClock_{clock_};
};

TEST_F(ConsoleUpdaterTest, StartUpFailuresBeforeTheLoggerGoToStandardOutput) {
  struct Case {
    const char* name;
    bool noController, hasPnp, hasLogger;
    const char* expected;
  };
  const Case cases[] = {
      {"no controller", true, true, true, "ERROR: Unable to create update controller."},
      {"no PnP provider", false, false, true,
       "ERROR: Update controller was unable to provide PnP monitoring.\n"},
      {"no logger", false, true, false, "ERROR: Unable to obtain logger.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script_ = std::make_shared<ControllerScript>();
    script_->hasPnp = c.hasPnp;
    script_->hasLogger = c.hasLogger;
    auto script = script_;
    ConsoleUpdater updater(logPath_, "1.0", "100", false,
                           [&c, script]() -> std::unique_ptr<IUpdateController> {
                             if (c.noController) return nullptr;
                             return std::make_unique<FakeController>(script);
                           });
    EXPECT_FALSE(updater.Initialize());
    EXPECT_EQ(out_.Take(), c.expected);
    EXPECT_TRUE(script_->registered.empty());
    // main reports the failure through Log; with no logger it still reaches the console.
    updater.Log("Error while intializing update controller");
    EXPECT_EQ(out_.Take(), "Info: Error while intializing update controller\n");
  }
}

TEST_F(ConsoleUpdaterTest, InitializeAddsBothSinksLogsTheBannerAndRegistersTheCameraTasks) {
  auto updater = Make();
  ASSERT_TRUE(updater->Initialize());
  EXPECT_EQ(out_.Take(), kBanner);
  EXPECT_EQ(script_->registered, (std::vector<std::string>{"video", "eeprom", "videoble"}));
  updater->Log("Hello");
  EXPECT_EQ(out_.Take(), "Info: Hello\n");
  const std::string file = LogFile();
  const std::string banner =
      "Info:    \n\n>>>> Zova Firmware Update Tool (CLI mode) version:1.0(100)\n";
  EXPECT_TRUE(StampedAt(file, 0, banner)) << file;
  const std::string hello = "Info:    Hello\n";
  const std::size_t last = file.size() >= 22 + hello.size() ? file.size() - 22 - hello.size() : 0;
  EXPECT_TRUE(StampedAt(file, last, hello)) << file;
}

TEST_F(ConsoleUpdaterTest, ForceIsAnnouncedAfterTheBanner) {
  auto updater = Make(true);
  ASSERT_TRUE(updater->Initialize());
  EXPECT_EQ(out_.Take(), std::string(kBanner) + "Info: Performing force update.\n");
}

TEST_F(ConsoleUpdaterTest, UnopenableLogFileIsReportedAndTheRunGoesOn) {
  logPath_ = dir_ + "/missing-dir/LogFile.log";
  auto updater = Make();
  EXPECT_TRUE(updater->Initialize());
  // The reason follows the file name: here the directory the file would go in is missing.
  EXPECT_EQ(out_.Take(),
            "ERROR: Unable to create text file logger: Failed to open log file: " + logPath_ +
                ": " + dir_ + "/missing-dir: No such file or directory\n" + kBanner);
}

TEST_F(ConsoleUpdaterTest, RefusedRegistrationFailsInitialize) {
  script_->acceptRegistration = false;
  auto updater = Make();
  EXPECT_FALSE(updater->Initialize());
  EXPECT_EQ(out_.Take(), std::string(kBanner) + "Info: ERROR: Unable to register backend.\n\n");
  EXPECT_EQ(script_->registered, std::vector<std::string>{"video"});  // stops at the first refusal
}

TEST_F(ConsoleUpdaterTest, EachTaskGetsTheImageNamedAfterItsUpperCaseId) {
  script_->tasks.push_back(std::make_unique<FakeTask>("video", DeviceInfo{}, ImageInfo{}));
  script_->tasks.push_back(std::make_unique<FakeTask>("videoble", DeviceInfo{}, ImageInfo{}));
  script_->tasks.push_back(std::make_unique<FakeTask>("Mixed-1", DeviceInfo{}, ImageInfo{}));
  auto updater = MakeInitialized();
  updater->InitializeTasks();
  EXPECT_EQ(script_->providers,
            (std::map<std::string, std::string>{
                {"video", "VIDEO"}, {"videoble", "VIDEOBLE"}, {"Mixed-1", "MIXED-1"}}));
}

TEST_F(ConsoleUpdaterTest, EnablesTasksWhoseImageIsNewerOrAllWithBothRecordsWhenForced) {
  struct Case {
    const char* name;
    bool hasDevice, hasImage;
    const char* device;
    const char* image;
    bool enabled, enabledWhenForced;
  };
  const Case cases[] = {
      {"newer image", true, true, "1.2.3", "1.2.4", true, true},
      {"same", true, true, "1.2.3", "1.2.3", false, true},
      {"older image", true, true, "2.0", "1.9", false, true},
      {"undetermined", true, true, "", "1.0", false, true},
      {"no device", false, true, "", "1.0", false, false},
      {"no image", true, false, "1.0", "", false, false},
      {"neither", false, false, "", "", false, false},
  };
  for (bool force : {false, true}) {
    script_ = std::make_shared<ControllerScript>();
    for (const Case& c : cases) {
      script_->tasks.push_back(
          std::make_unique<FakeTask>(c.name, c.hasDevice ? Device(c.device) : DeviceInfo{},
                                     c.hasImage ? Image("IMG", c.image) : ImageInfo{}));
      script_->enabled[c.name] = !(force ? c.enabledWhenForced : c.enabled);  // the opposite first
    }
    auto updater = MakeInitialized(force);
    updater->InitializeTasks();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (force ? " forced" : ""));
      EXPECT_EQ(script_->enabled[c.name], force ? c.enabledWhenForced : c.enabled);
    }
  }
}

TEST_F(ConsoleUpdaterTest, ListsEveryTaskWithItsRecordsVerdictAndState) {
  script_->tasks.push_back(
      std::make_unique<FakeTask>("video", Device("2.3.159"), Image("VIDEO", "2.3.160")));
  script_->tasks.push_back(
      std::make_unique<FakeTask>("eeprom", Device("1.5"), Image("EEPROM", "1.5")));
  script_->tasks.push_back(
      std::make_unique<FakeTask>("videoble", DeviceInfo{}, Image("VIDEOBLE", "3.1")));
  script_->tasks.push_back(std::make_unique<FakeTask>("other", Device("4.0"), ImageInfo{}));
  auto updater = MakeInitialized();
  updater->InitializeTasks();
  EXPECT_EQ(out_.Take(),
            "Info: Tasks:\n\n"
            "Info:   video\n"
            "Info:     Device: Corso\tVersion: 2.3.159\n"
            "Info:     Image: VIDEO\tTarget Version: 2.3.160\n"
            "Info:     => Target version newer than current\n"
            "Info:     Enabled: yes\n\n"
            "Info:   eeprom\n"
            "Info:     Device: Corso\tVersion: 1.5\n"
            "Info:     Image: EEPROM\tTarget Version: 1.5\n"
            "Info:     => Target version same as current\n"
            "Info:     Enabled: no\n\n"
            "Info:   videoble\n"
            "Info:     Device: (none)\n"
            "Info:     Image: VIDEOBLE\tTarget Version: 3.1\n"
            "Info:   other\n"
            "Info:     Device: Corso\tVersion: 4.0\n"
            "Info:     Image: (none)\n");
}

TEST_F(ConsoleUpdaterTest, ForcedListingShowsTheRealVerdictAndEnabledYes) {
  script_->tasks.push_back(
      std::make_unique<FakeTask>("eeprom", Device("1.6"), Image("EEPROM", "1.5")));
  auto updater = MakeInitialized(true);
  updater->InitializeTasks();
  const std::string out = out_.Take();
  EXPECT_NE(out.find("Info:     => Target version older than current\nInfo:     Enabled: yes\n\n"),
            std::string::npos)
      << out;
}

TEST_F(ConsoleUpdaterTest, TaskWithoutAComparatorIsABrokenContract) {
  script_->tasks.push_back(
      std::make_unique<FakeTask>("video", Device("1.0"), Image("VIDEO", "1.1")));
  script_->tasks.back()->comparator = nullptr;
  auto updater = MakeInitialized();
  try {
    updater->InitializeTasks();
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Invalid version comparator returned by task");
  }
}

TEST_F(ConsoleUpdaterTest, RefusalsBeforeTheStartAndTheirStatus) {
  struct Case {
    const char* name;
    bool canPerform, startAccepted;
    int errorCode;
    int status;
    const char* out;
  };
  const Case cases[] = {
      {"host on battery", false, true, errorcode::kHostBatteryLevel, 1,
       "Info: ERROR: Unable to start update. \n"
       "ERROR: ERROR: Host need to be corrected to piwer source before performing the update.\n"},
      {"task not ready", false, true, errorcode::kVideoDeviceInitFail, 1,
       "Info: ERROR: Unable to start update. \n"},
      {"nothing enabled", true, false, errorcode::kNoEnabledUpdates, 2,
       "Info: Starting update ...\nInfo: ERROR: Unable to start update.\n"},
      {"several cameras", true, false, errorcode::kMultipleDeviceFail, 1,
       "Info: Starting update ...\nInfo: ERROR: Unable to start update.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script_ = std::make_shared<ControllerScript>();
    script_->canPerform = c.canPerform;
    script_->startAccepted = c.startAccepted;
    script_->errorCode = c.errorCode;
    auto updater = MakeInitialized();
    EXPECT_EQ(updater->PerformUpdate(), c.status);
    EXPECT_EQ(out_.Take(), c.out);
    EXPECT_EQ(script_->polls, 0u);
  }
}

TEST_F(ConsoleUpdaterTest, PollPrintsADotPerProgressChangeAndBreaksLinesAtOneHundred) {
  script_->progress = {-1, 0, 0, 5, 50, 100, 100, 0, 100};
  auto updater = MakeInitialized();
  EXPECT_EQ(updater->PerformUpdate(), 0);
  EXPECT_EQ(out_.Take(),
            "Info: Starting update ...\n"
            "Info: Update started.\n"
            "....\n"  // 0, 5, 50, 100
            "\n"      // still 100 while the next task waits to begin
            "..\n"    // 0, 100 of the next task
            "Info: Update successful.\n");
  EXPECT_EQ(script_->calls, (std::vector<std::string>{"CanPerformUpdate", "StartUpdate"}));
  EXPECT_EQ(script_->polls, script_->progress.size() + 1);
  // One second between polls, through the clock, never for real.
  EXPECT_EQ(clock_->Slept(), std::chrono::seconds(script_->progress.size()));
}

// Standard output whose reader goes away once `accepted` characters are through (a pipe into
// `sed -n '/.../q'`, with SIGPIPE ignored): every later write fails.
class ReaderGoesAway : public std::streambuf {
 public:
  explicit ReaderGoesAway(std::size_t accepted) : left_(accepted) {}
  const std::string& Text() const { return text_; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (left_ == 0) return traits_type::eof();
    --left_;
    text_ += traits_type::to_char_type(c);
    return c;
  }

 private:
  std::size_t left_;
  std::string text_;
};

TEST_F(ConsoleUpdaterTest, OutputThatGoesAwayStopsThePrintingNeitherTheUpdateNorTheLog) {
  script_->progress = {0, 5, 50, 100};
  auto updater = MakeInitialized();
  const std::string before = "Info: Starting update ...\nInfo: Update started.\n.";
  ReaderGoesAway gone(before.size());
  std::streambuf* previous = std::cout.rdbuf(&gone);
  const int status = updater->PerformUpdate();
  const bool failed = std::cout.fail();
  std::cout.rdbuf(previous);
  std::cout.clear();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(failed);
  EXPECT_EQ(gone.Text(), before);
  // Every poll still ran, and the file has what the console lost, the reason first.
  EXPECT_EQ(script_->polls, script_->progress.size() + 1);
  const std::string file = LogFile();
  const std::size_t closed = file.find(
      "Standard output is closed; the update goes on and only the log file records it.\n");
  EXPECT_NE(closed, std::string::npos) << file;
  EXPECT_LT(closed, file.find("Update successful.\n")) << file;
  EXPECT_NE(file.find("Update successful.\n"), std::string::npos) << file;
}

TEST_F(ConsoleUpdaterTest, TheDeviceLayersLinesGoThroughTheConsoleWhileItLasts) {
  {
    auto updater = MakeInitialized();
    util::WriteDiagnostic("\nH264CameraControl Error: No interface Found");
    // (Through the console's stream and its lock, not printf on the descriptor.)
    EXPECT_EQ(out_.Take(), "\nH264CameraControl Error: No interface Found");
  }
  // Gone with the updater: straight to standard output again.
  ::testing::internal::CaptureStdout();
  util::WriteDiagnostic("after\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "after\n");
  EXPECT_EQ(out_.Take(), "");
}

TEST_F(ConsoleUpdaterTest, FailedUpdateEndsWithOne) {
  script_->progress = {0, 40};
  script_->succeeds = false;
  auto updater = MakeInitialized();
  EXPECT_EQ(updater->PerformUpdate(), 1);
  EXPECT_EQ(out_.Take(),
            "Info: Starting update ...\nInfo: Update started.\n..ERROR: ERROR: Update failed.\n");
  EXPECT_NE(LogFile().find("] ERROR:   ERROR: Update failed.\n"), std::string::npos);
}

TEST_F(ConsoleUpdaterTest, ResultAtTheFirstPollPrintsNoDots) {
  auto updater = MakeInitialized();
  EXPECT_EQ(updater->PerformUpdate(), 0);
  EXPECT_EQ(out_.Take(),
            "Info: Starting update ...\nInfo: Update started.\nInfo: Update successful.\n");
  EXPECT_EQ(clock_->Slept(), std::chrono::milliseconds(0));
}

TEST_F(ConsoleUpdaterTest, WithoutAControllerEveryStepSaysSo) {
  auto updater = Make();  // not initialised
  updater->InitializeTasks();
  EXPECT_EQ(updater->PerformUpdate(), 1);
  EXPECT_EQ(out_.Take(),
            "ERROR: [Impl::SetImageProvider] - controller_ pointer is null\n"
            "ERROR: [Impl::EnableTasks] - controller_ pointer is null\n"
            "ERROR: [Impl::ListTasks] - controller_ pointer is null\n"
            "ERROR: [Impl::PerformUpdate] - controller_ pointer is null\n");
}

TEST_F(ConsoleUpdaterTest, DestroyingTheUpdaterDestroysTheController) {
  auto updater = MakeInitialized();
  EXPECT_FALSE(script_->destroyed);
  updater.reset();
  EXPECT_TRUE(script_->destroyed);
}

// The console face as the entry runs it: set-up, listing, then the update unless only the
// versions were asked for.
TEST_F(ConsoleUpdaterTest, ConsoleModeStatusesAndClosingMessages) {
  struct Case {
    const char* name;
    bool versionInfo;
    bool hasPnp, canPerform, startAccepted, succeeds;
    int errorCode;
    int status;
    const char* ending;  // the last console output
    bool updateAsked;
  };
  const Case cases[] = {
      {"initialize fails", false, false, true, true, true, errorcode::kNone, 1,
       "ERROR: Update controller was unable to provide PnP monitoring.\n"
       "Info: Error while intializing update controller\n",
       false},
      {"versions only", true, true, true, true, true, errorcode::kNone, 0,
       "Info:     Device: (none)\nInfo:     Image: (none)\n", false},
      {"update succeeds", false, true, true, true, true, errorcode::kNone, 0,
       "Info: Update successful.\n", true},
      {"update fails", false, true, true, true, false, errorcode::kNone, 1,
       "ERROR: ERROR: Update failed.\nInfo: Error occured during update.\n", true},
      {"cannot start", false, true, false, true, true, errorcode::kVideoDeviceNotAvailable, 1,
       "Info: ERROR: Unable to start update. \nInfo: Error occured during update.\n", true},
      {"nothing to update", false, true, true, false, true, errorcode::kNoEnabledUpdates, 2,
       "Info: ERROR: Unable to start update.\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script_ = std::make_shared<ControllerScript>();
    script_->hasPnp = c.hasPnp;
    script_->canPerform = c.canPerform;
    script_->startAccepted = c.startAccepted;
    script_->succeeds = c.succeeds;
    script_->errorCode = c.errorCode;
    script_->progress = {50};
    script_->tasks.push_back(std::make_unique<FakeTask>("video", DeviceInfo{}, ImageInfo{}));
    ConsoleRequest request{logPath_, "1.0", "100", false, c.versionInfo};
    auto script = script_;
    const int status =
        RunConsoleUpdater(request, [script] { return std::make_unique<FakeController>(script); });
    EXPECT_EQ(status, c.status);
    const std::string out = out_.Take();
    ASSERT_GE(out.size(), std::string(c.ending).size()) << out;
    EXPECT_EQ(out.substr(out.size() - std::string(c.ending).size()), c.ending) << out;
    EXPECT_EQ(!script_->calls.empty(), c.updateAsked);
    EXPECT_TRUE(script_->destroyed);
  }
}

// With --json the document is all of standard output whatever the log file does; the lines
// about the log file go to standard error when asked for, else nowhere.
TEST_F(ConsoleUpdaterTest, JsonDocumentStaysAloneWhateverTheLogFileDoes) {
  const std::string open = dir_ + "/open";
  fs::create_directory(open);
  fs::permissions(open, fs::perms::all, fs::perm_options::replace);  // anyone may write
  fs::create_directories(dir_ + "/dir/LogFile.log");
  struct Case {
    const char* name;
    std::string logPath;
    bool versionInfo;
    bool verbose;
  };
  const Case cases[] = {
      {"refused directory", open + "/LogFile.log", false, false},
      {"refused directory, verbose", open + "/LogFile.log", true, true},
      {"no regular file", dir_ + "/dir/LogFile.log", false, true},
      {"missing directory", dir_ + "/missing/LogFile.log", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script_ = std::make_shared<ControllerScript>();
    script_->progress = {0, 50, 100};
    script_->tasks.push_back(
        std::make_unique<FakeTask>("video", Device("1.0"), Image("VIDEO", "2.0")));
    ConsoleRequest request{c.logPath, "1.0", "100", false, c.versionInfo};
    request.json = true;
    request.verbose = c.verbose;
    auto script = script_;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status =
        RunConsoleUpdater(request, [script] { return std::make_unique<FakeController>(script); });
    const std::string document = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out_.Take(), "");  // nothing through std::cout: no banner, no dots
    EXPECT_EQ(status, 0);
    const nlohmann::json parsed = nlohmann::json::parse(document);
    EXPECT_EQ(parsed["exitStatus"], 0);
    EXPECT_EQ(parsed["result"], c.versionInfo ? "listed" : "updated");
    EXPECT_EQ(parsed["tasks"][0]["verdict"], "newer");
    EXPECT_EQ(document.back(), '\n');
    if (c.verbose) {
      EXPECT_NE(err.find("ERROR: Unable to create text file logger: "), std::string::npos) << err;
      EXPECT_NE(err.find("Info: Tasks:\n"), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

}  // namespace
}  // namespace zentrova::fwupdate::clifrontend
