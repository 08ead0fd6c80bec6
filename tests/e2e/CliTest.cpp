// The zova-fwupdate binary as a user starts it: options, help, the window path.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/Process.h"

namespace zentrova::e2e {
namespace {

const std::string kBinary = ZOVA_FWUPDATE_BINARY;
const char* const kSyntax =
    " [-fsh] [--silentupdate] [--versioninfo] [--json] [--history] [--verbose]\n";
// Ends without a line break, while kSyntax carries its own. The help text is therefore kSyntax,
// the binary's path, this text and a final "\n".
const char* const kGlossaries =
    " --silentupdate -f [--force] -s [--stress] -v [--versioninfo] -h [--help] --json --history "
    "--verbose";

// No display and no virtual camera unless a test asks for one.
EnvChanges Headless(EnvChanges extra = {}) {
  EnvChanges env = {{"DISPLAY", std::nullopt},
                    {"WAYLAND_DISPLAY", std::nullopt},
                    {"QT_QPA_PLATFORM", std::nullopt},
                    {"ZOVA_VIRTUAL_USB", std::nullopt}};
  // Applied last, so an extra entry replaces the default of the same name: {{"DISPLAY", ":97"}}
  // sets DISPLAY and leaves the other three entries as they are.
  for (auto& [name, value] : extra) env[name] = value;
  return env;
}

// Puts the binary's path in front as argv[0]. The help text repeats that path, which is why the
// tests expect kBinary inside it.
ProcessResult RunBinary(std::vector<std::string> args, const EnvChanges& env = Headless()) {
  args.insert(args.begin(), kBinary);
  return RunProcess(args, env);
}

// Without a display the window cannot open (and a console-only build has none): one line that
// names the console options.
void ExpectWindowPath(const ProcessResult& r) {
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.status, 1);
#ifdef ZOVA_CONSOLE_ONLY
  EXPECT_EQ(r.err.rfind("zova-fwupdate: this build has no update window; ", 0), 0u) << r.err;
#else
  EXPECT_NE(r.err.find("no display to open the update window on"), std::string::npos) << r.err;
#endif
  EXPECT_NE(r.err.find("--silentupdate"), std::string::npos);
  EXPECT_NE(r.err.find("--versioninfo"), std::string::npos);
  // The first line break must be the last character. Empty text would pass too, since npos equals
  // 0 - 1 in this type; the searches above are what demand content.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
}

TEST(Cli, HelpWithoutADisplayPrintsTheHelpText) {
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    ProcessResult r = RunBinary({option});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(kSyntax) + kBinary + kGlossaries + "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(Cli, HelpWithAnUnreachableDisplayStillPrintsAndExitsZero) {
  ProcessResult r = RunBinary({"--help", "--force"}, Headless({{"DISPLAY", ":97"}}));
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(kSyntax) + kBinary + kGlossaries + "\n");
}

TEST(Cli, RejectedOptionsPrintTheSyntaxAndGoToTheWindow) {
  for (const char* option : {"--bogus", "-v", "--help=1"}) {
    SCOPED_TRACE(option);
    ProcessResult r = RunBinary({option});
    EXPECT_EQ(r.out, kSyntax);
    ExpectWindowPath(r);
  }
}

TEST(Cli, NoConsoleOptionGoesToTheWindow) {
  // The first element spells out its type so that the braced lists after it can be read as vectors
  // of arguments too.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"--force"}, {"--stress"}, {"-f", "-s"}}) {
    SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
    ProcessResult r = RunBinary(args);
    // Accepted options leave stdout empty on the way to the window, unlike rejected ones, which
    // print the syntax first.
    EXPECT_EQ(r.out, "");
    ExpectWindowPath(r);
  }
}

TEST(Cli, AWindowStartOnAnUnreachableDisplayFailsWithTheSameLine) {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    SCOPED_TRACE(variable);
    // Sets one variable per round; Headless keeps the other one removed, so each display kind
    // fails by itself.
    ProcessResult r = RunBinary({}, Headless({{variable, ":97"}}));
    EXPECT_EQ(r.out, "");
    ExpectWindowPath(r);
  }
}

TEST(Cli, StartCreatesTheLogDirectory) {
  RunBinary({"--force"});
  EXPECT_TRUE(std::filesystem::exists("/tmp/ZovaFWUpdate"));
}

}  // namespace
}  // namespace zentrova::e2e
