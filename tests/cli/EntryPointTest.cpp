/*
 * Runs the program's entry with replaced services and checks which face it picks: the help alert,
 * the console updater or the window. The fixture builds a temporary bundle, registers it as the
 * main one, and has each service record its arguments and return a status the test can recognise.
 * Run turns a list of options into an argv, calls RunMain and keeps what went to standard output.
 * Tests that run several lines in one fixture clear the recorded values between runs where they
 * check that a face was not used.
 */
#include "cli/EntryPoint.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bundle.h"

namespace zentrova::fwupdate::clifrontend {
namespace {

namespace fs = std::filesystem;

// mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy of the
// pattern rather than the string's constant data.
std::string MakeTempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/entry-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  return buffer.data();
}

// Records which face the entry handed over to.
class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempDir();
    bundleDir_ = root_ + "/bundle";
    fs::create_directories(bundleDir_);
    WriteInfo(
        "<key>CFBundleShortVersionString</key><string>1.0</string>"
        "<key>CFBundleVersion</key><string>100</string>");
    // Passed by address, so bundleDir_ must outlive the registration; TearDown withdraws it before
    // the fixture's members go.
    platform::Bundle::SetMainForTesting(&bundleDir_);

    // Neither this directory nor its parent "logs" exists yet, so the entry has to create both
    // levels.
    services_.logDirectory = root_ + "/logs/ZovaFWUpdate";
    // The callbacks capture the fixture and read its members when called, so a test can change
    // alertAvailable_ or consoleStatus_ after SetUp. A false return stands for an alert that could
    // not be shown.
    services_.showHelpAlert = [this](const std::string& text) {
      alertText_ = text;
      return alertAvailable_;
    };
    services_.runConsole = [this](const ConsoleRequest& request) {
      console_ = request;
      return consoleStatus_;
    };
    services_.runWindow = [this](int argc, char** argv) {
      windowArgs_.assign(argv, argv + argc);
      // Differs from the 0, 1 and 2 used for the other outcomes, so a returned 23 can only have
      // come from the window.
      return 23;
    };
  }
  void TearDown() override {
    platform::Bundle::SetMainForTesting(nullptr);
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(root_, ec);
  }

  // Replaces the whole file on each call. The temporary stream is closed at the end of the
  // statement, so the entry can read the complete text right afterwards.
  void WriteInfo(const std::string& entries) {
    std::ofstream(bundleDir_ + "/Info.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" << entries << "</dict></plist>";
  }

  // Adds the program name, then builds argv from pointers into the strings of args. The insertion
  // has to come first, because it may move the strings and leave earlier pointers dangling. The
  // closing null pointer is not part of argc: one option gives argc 2 and three entries in argv.
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "zova-fwupdate");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    int status = RunMain(static_cast<int>(args.size()), argv.data(), services_);
    out_ = testing::internal::GetCapturedStdout();
    return status;
  }

  std::string root_;
  std::string bundleDir_;
  EntryServices services_;
  bool alertAvailable_ = true;
  int consoleStatus_ = 0;
  std::optional<std::string> alertText_;
  std::optional<ConsoleRequest> console_;
  std::vector<std::string> windowArgs_;
  std::string out_;
};

const char* const kHelp =
    "zova-fwupdate --silentupdate -f [--force] -s [--stress] -v [--versioninfo] -h [--help]";
const char* const kSyntax = " [-fsh] [--silentupdate] [--versioninfo]\n";

// Covers no options, options that only modify a run, and lines that are rejected, such as an
// unknown or repeated option. A rejected line still opens the window, which receives the complete
// argument list including the program name.
TEST_F(EntryTest, WindowForEveryLineWithoutAConsoleOption) {
  const std::vector<std::string> cases[] = {{},
                                            {"--force"},
                                            {"-f"},
                                            {"--stress"},
                                            {"-fs"},
                                            {"--bogus"},
                                            {"-v"},
                                            {"--help", "--help"},
                                            {"--silentupdate", "--silentupdate"},
                                            {""}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
    windowArgs_.clear();
    console_.reset();
    alertText_.reset();
    EXPECT_EQ(Run(args), 23);  // the window's own status
    EXPECT_EQ(windowArgs_.size(), args.size() + 1);
    EXPECT_FALSE(console_);
    EXPECT_FALSE(alertText_);
  }
}

// The help text lists -v, but the parser does not accept it: the syntax line offers only -f, -s
// and -h as short options. The accepted "--force" prints nothing.
TEST_F(EntryTest, RejectedLinePrintsTheSyntaxBeforeTheWindow) {
  EXPECT_EQ(Run({"-v"}), 23);
  EXPECT_EQ(out_, kSyntax);
  EXPECT_EQ(Run({"--force"}), 23);
  EXPECT_EQ(out_, "");
}

// Either --silentupdate or --versioninfo selects the console, wherever it stands in the line. With
// both given, versionInfo is set. The version strings expected here are the ones SetUp wrote to
// Info.plist.
TEST_F(EntryTest, ConsoleModeGetsTheRequest) {
  struct Case {
    std::vector<std::string> args;
    bool force;
    bool versionInfo;
  };
  const Case cases[] = {
      {{"--silentupdate"}, false, false},
      {{"--silentupdate", "-f"}, true, false},
      {{"--force", "--silentupdate", "--stress"}, true, false},
      {{"--versioninfo"}, false, true},
      {{"--versioninfo", "--force"}, true, true},
      {{"--silentupdate", "--versioninfo"}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    console_.reset();
    windowArgs_.clear();
    EXPECT_EQ(Run(c.args), 0);
    // Stops the test when the console was not called, since the checks below dereference the
    // optional.
    ASSERT_TRUE(console_);
    EXPECT_EQ(console_->force, c.force);
    EXPECT_EQ(console_->versionInfo, c.versionInfo);
    EXPECT_EQ(console_->logFilePath, services_.logDirectory + "/LogFile.log");
    EXPECT_EQ(console_->shortVersion, "1.0");
    EXPECT_EQ(console_->bundleVersion, "100");
    EXPECT_TRUE(windowArgs_.empty());
  }
}

TEST_F(EntryTest, ConsoleStatusBecomesTheExitStatus) {
  for (int status : {0, 1, 2}) {
    consoleStatus_ = status;
    EXPECT_EQ(Run({"--silentupdate"}), status);
  }
}

// Missing keys and a missing Info.plist must give the same fallback versions, "0.0" and "0", and
// must not stop the run.
TEST_F(EntryTest, BundleWithoutVersionKeysGivesTheDefaults) {
  WriteInfo("<key>CFBundleName</key><string>ZovaFWUpdate</string>");
  Run({"--versioninfo"});
  ASSERT_TRUE(console_);
  EXPECT_EQ(console_->shortVersion, "0.0");
  EXPECT_EQ(console_->bundleVersion, "0");
  fs::remove(bundleDir_ + "/Info.plist");
  Run({"--versioninfo"});
  EXPECT_EQ(console_->shortVersion, "0.0");
  EXPECT_EQ(console_->bundleVersion, "0");
}

// Help wins over any console option in the same line, whatever the order, and ends with status 0
// without opening the window.
TEST_F(EntryTest, HelpShowsOnlyTheAlert) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                               {"-h", "--silentupdate"},
                                               {"--versioninfo", "-h", "-f"}}) {
    SCOPED_TRACE(args[0]);
    alertText_.reset();
    EXPECT_EQ(Run(args), 0);
    EXPECT_EQ(alertText_, kHelp);
    EXPECT_EQ(out_, kSyntax);
    EXPECT_FALSE(console_);
    EXPECT_TRUE(windowArgs_.empty());
  }
}

TEST_F(EntryTest, HelpWithoutADisplayGoesToStandardOutput) {
  alertAvailable_ = false;
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_EQ(out_, std::string(kSyntax) + kHelp + "\n");
  // An alert service that is not set at all must lead to the same fallback as one that returns
  // false, so it may not be called unchecked.
  services_.showHelpAlert = nullptr;
  EXPECT_EQ(Run({"-h"}), 0);
  EXPECT_EQ(out_, std::string(kSyntax) + kHelp + "\n");
}

TEST_F(EntryTest, LogDirectoryIsCreatedWhenNothingIsThere) {
  ASSERT_FALSE(fs::exists(services_.logDirectory));
  Run({});
  EXPECT_TRUE(fs::is_directory(services_.logDirectory));  // with its missing parent
  Run({});                                                // already there: fine
  EXPECT_TRUE(fs::is_directory(services_.logDirectory));
}

// Only the existence of the path matters to the entry: the file is neither replaced nor reported,
// and the log path is still formed beneath it.
TEST_F(EntryTest, PlainFileAtTheLogDirectoryCountsAsExisting) {
  fs::create_directories(root_ + "/logs");
  std::ofstream(services_.logDirectory) << "not a directory";
  EXPECT_EQ(Run({"--silentupdate"}), 0);
  EXPECT_TRUE(fs::is_regular_file(services_.logDirectory));
  ASSERT_TRUE(console_);
  EXPECT_EQ(console_->logFilePath, services_.logDirectory + "/LogFile.log");
}

// Directories cannot be created under /proc, so creation fails even for a privileged user. The run
// carries on and passes the path along unchanged.
TEST_F(EntryTest, UncreatableLogDirectoryIsIgnored) {
  services_.logDirectory = "/proc/zova-no-such-dir/ZovaFWUpdate";
  EXPECT_EQ(Run({"--versioninfo"}), 0);
  ASSERT_TRUE(console_);
  EXPECT_EQ(console_->logFilePath, "/proc/zova-no-such-dir/ZovaFWUpdate/LogFile.log");
}

// The bundle is checked before anything else, even before help: the run ends with status 1 and one
// line on standard error, with no syntax text, no service called and no log directory made.
TEST_F(EntryTest, UnusableBundleDirectoryStopsTheProgramFirst) {
  const char* old = std::getenv("ZOVA_BUNDLE_DIR");
  // Copied into a string because the pointer from getenv may become invalid once setenv changes
  // the variable. An empty optional records that it was unset, so the end of the test can tell
  // unset from empty.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  const std::string missing = root_ + "/no-bundle";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--silentupdate"}, {"--versioninfo"}, {"--help"}, {}}) {
    SCOPED_TRACE(args.empty() ? "(window)" : args[0]);
    setenv("ZOVA_BUNDLE_DIR", missing.c_str(), 1);
    // Withdraws the bundle registered by SetUp, so that the one named by the environment variable
    // is used.
    platform::Bundle::SetMainForTesting(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run(args), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zova-fwupdate: ZOVA_BUNDLE_DIR=" + missing +
                  " is not a usable bundle: No such file or directory\n");
    EXPECT_EQ(out_, "");
    EXPECT_FALSE(console_);
    EXPECT_FALSE(alertText_);
    EXPECT_TRUE(windowArgs_.empty());
    EXPECT_FALSE(fs::exists(services_.logDirectory));
  }
  if (saved) {
    setenv("ZOVA_BUNDLE_DIR", saved->c_str(), 1);
  } else {
    unsetenv("ZOVA_BUNDLE_DIR");
  }
}

}  // namespace
}  // namespace zentrova::fwupdate::clifrontend
