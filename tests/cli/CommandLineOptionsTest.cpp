/*
 * Checks which command lines the option parser accepts, what it records for them and what it
 * prints. The helper Parse builds an argument vector, runs a new CommandLineOptions over it with
 * standard output captured, and then queries each known long name, so one Parsed value holds the
 * result, the output and the recorded options. The table tests compare that value with the
 * expected one. Tests that need their own program name, a null argument vector or a preset output
 * string call the parser directly. What separate parses still share is the state getopt keeps for
 * the whole process.
 */
#include "cli/CommandLineOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zentrova::fwupdate::clifrontend {
namespace {

// Compared with the whole captured output, so the leading space and the line feed count, and any
// further text on standard output fails the test.
const char* const kSyntax =
    " [-fsh] [--silentupdate] [--versioninfo] [--json] [--history] [--verbose]\n";
// The first word is the argv[0] that Parse supplies; changing one means changing the other.
const char* const kHelp =
    "zova-fwupdate --silentupdate -f [--force] -s [--stress] -v [--versioninfo] -h [--help] --json "
    "--history --verbose";
// Parse asks for the names in this order, so recorded lists follow it and not the command line:
// "--json --silentupdate --verbose" is expected as silentupdate, json, verbose. An option missing
// here would go unnoticed by every test that compares recorded lists.
const char* const kNames[] = {"silentupdate", "force", "stress",  "versioninfo",
                              "help",         "json",  "history", "verbose"};

// The outcome of one parse. An empty help string means that no help was recorded.
struct Parsed {
  bool ok = false;
  std::string out;
  std::vector<std::string> recorded;
  std::string help;
};

Parsed Parse(std::vector<const char*> args) {
  std::vector<const char*> argv = {"zova-fwupdate"};
  argv.insert(argv.end(), args.begin(), args.end());
  // The vector ends in a null pointer, as main's argv does. It is not counted, hence size() - 1
  // below: for no arguments the vector holds two entries and argc is 1.
  argv.push_back(nullptr);
  CommandLineOptions options;
  Parsed result;
  // The capture spans only the parse and must be ended before the next one begins, since gtest
  // allows one capture of standard output at a time.
  testing::internal::CaptureStdout();
  result.ok = options.ParseParam(static_cast<int>(argv.size() - 1), argv.data());
  result.out = testing::internal::GetCapturedStdout();
  for (const char* name : kNames) {
    if (options.GetOption(name)) result.recorded.push_back(name);
  }
  // The return value is not needed: without help the string stays empty.
  options.GetOption("help", result.help);
  return result;
}

using Names = std::vector<std::string>;

// Order, bundling and prefixes must not matter: "-fs" records the same two long names as "-f" and
// "-s" given apart.
TEST(CommandLine, AcceptedShapesRecordTheirOptions) {
  struct Case {
    std::vector<const char*> args;
    Names recorded;
  };
  const Case cases[] = {
      {{}, {}},
      {{"--silentupdate"}, {"silentupdate"}},
      {{"--versioninfo"}, {"versioninfo"}},
      {{"--force"}, {"force"}},
      {{"-f"}, {"force"}},
      {{"-s"}, {"stress"}},
      {{"--stress"}, {"stress"}},
      {{"-fs"}, {"force", "stress"}},
      {{"--silentupdate", "-f"}, {"silentupdate", "force"}},
      {{"--silentupdate", "--versioninfo"}, {"silentupdate", "versioninfo"}},
      {{"-f", "--silentupdate", "-s", "--versioninfo"},
       {"silentupdate", "force", "stress", "versioninfo"}},
      {{"--si"}, {"silentupdate"}},  // getopt takes an unambiguous prefix
      {{"--versioninfo", "--json"}, {"versioninfo", "json"}},
      {{"--json", "--silentupdate", "--verbose"}, {"silentupdate", "json", "verbose"}},
      {{"--history"}, {"history"}},
      {{"--json"}, {"json"}},
      {{"--"}, {}},
  };
  for (const Case& c : cases) {
    std::string shape;
    for (const char* a : c.args) shape += std::string(a) + " ";
    SCOPED_TRACE(shape);
    Parsed p = Parse(c.args);
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.recorded, c.recorded);
    EXPECT_EQ(p.out, "");  // the syntax line only comes with help or an error
    EXPECT_EQ(p.help, "");
  }
}

// One bad argument voids the whole line. In "--silentupdate extra" the first option is valid, yet
// it must not be reported. A repeat counts across both forms of a name, so "-f --force" is refused
// like "--force --force".
TEST(CommandLine, RejectedShapesPrintTheSyntaxAndRecordNothing) {
  const std::vector<const char*> cases[] = {
      {"--bogus"},
      {"-v"},  // versioninfo has no short form, whatever its glossary shows
      {"-x"},
      {"--silentupdate", "--silentupdate"},
      {"-f", "--force"},
      {"--help", "--help"},
      {"--help", "--bogus"},
      {"--json", "--json"},
      {"--json=1"},
      {"--silentupdate", "extra"},
      {""},
      {"--versioninfo=yes"},
      {"--s"},  // ambiguous: silentupdate or stress
      {"-"},
  };
  for (const auto& args : cases) {
    std::string shape;
    // The brackets make the empty argument visible in a failure message, as "[]".
    for (const char* a : args) shape += std::string("[") + a + "] ";
    SCOPED_TRACE(shape);
    Parsed p = Parse(args);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.out, kSyntax);
    EXPECT_EQ(p.recorded, Names{});
  }
}

// Help is a success, unlike a syntax error, although both print the same line.
TEST(CommandLine, HelpRecordsTheHelpTextAndPrintsTheSyntax) {
  const std::vector<const char*> cases[] = {{"--help"}, {"-h"}, {"-h", "--silentupdate"}, {"-hf"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    Parsed p = Parse(args);
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.help, kHelp);
    EXPECT_EQ(p.out, kSyntax);
    // Holds because help follows silentupdate and force in kNames; a case that adds json, history
    // or verbose would end in that name instead.
    EXPECT_EQ(p.recorded.back(), "help");
  }
  // The other options of the line are recorded as well; the entry ignores them.
  EXPECT_EQ(Parse({"-h", "--silentupdate"}).recorded, (Names{"silentupdate", "help"}));
}

// Calls the parser directly because Parse fixes the program name. The full path must survive, not
// just its last component.
TEST(CommandLine, HelpTextStartsWithTheProgramNameAsGiven) {
  const char* argv[] = {"/opt/zova/bin/zova-fwupdate", "-h", nullptr};
  CommandLineOptions options;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(options.ParseParam(2, argv));
  // Ends the capture and drops the syntax line, which is not under test here.
  testing::internal::GetCapturedStdout();
  std::string help;
  ASSERT_TRUE(options.GetOption("help", help));
  EXPECT_EQ(help,
            "/opt/zova/bin/zova-fwupdate --silentupdate -f [--force] -s [--stress] -v "
            "[--versioninfo] -h [--help] --json --history --verbose");
}

// The return value alone tells "not recorded" from "recorded without an argument": force returns
// true and overwrites the string with an empty one.
TEST(CommandLine, GetOptionLeavesTheValueAloneWhenNotRecorded) {
  const char* argv[] = {"zova-fwupdate", "--force", nullptr};
  CommandLineOptions options;
  ASSERT_TRUE(options.ParseParam(2, argv));
  std::string value = "untouched";
  EXPECT_FALSE(options.GetOption("help", value));
  EXPECT_EQ(value, "untouched");
  EXPECT_TRUE(options.GetOption("force", value));
  EXPECT_EQ(value, "");
  EXPECT_FALSE(options.GetOption("f"));  // recorded by long name only
  EXPECT_FALSE(options.GetOption(nullptr));
}

// With a count of 0 the parser must not touch argv[0], as the second call passes no array at all.
TEST(CommandLine, NoArgumentsAtAllIsAnEmptyCommandLine) {
  CommandLineOptions options;
  const char* none[] = {nullptr};
  EXPECT_TRUE(options.ParseParam(0, none));
  EXPECT_TRUE(options.ParseParam(0, nullptr));
  for (const char* name : kNames) EXPECT_FALSE(options.GetOption(name));
}

// Each round puts a failed parse between two good ones, and the next round follows on from the
// last. Parse creates its own options object, so anything carried over could only come from
// process-wide state.
TEST(CommandLine, ParsingAgainInOneProcessStartsFresh) {
  // getopt keeps global state; a second parse must not continue where the first stopped.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(Parse({"--silentupdate", "-f"}).recorded, (Names{"silentupdate", "force"}));
    EXPECT_FALSE(Parse({"--bogus"}).ok);
    EXPECT_EQ(Parse({"--versioninfo"}).recorded, Names{"versioninfo"});
  }
}

}  // namespace
}  // namespace zentrova::fwupdate::clifrontend
