/*
 * Checks a file log sink by what it leaves on disk: a test opens a sink on a path in a fresh
 * temporary directory, logs, and reads the file back as lines. Refused paths go through a helper
 * that turns the constructor's exception into text, so whole messages are compared. The write
 * failure runs in a child process because it changes process-wide limits. The thread test logs
 * from several threads into one sink and looks for torn or lost lines.
 */
#include "core/TextFileLogProvider.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/Logger.h"
#include "tests/support/TempDir.h"

namespace zentrova::util {
namespace {

namespace fs = std::filesystem;

class TextFileLogProviderTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return (directory_ / name).string(); }

  // Line ends are dropped and a final newline adds no entry: "a\n\nb\n" gives "a", "" and "b". A
  // file that cannot be opened gives an empty vector, not an error, so callers check the size too.
  static std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Must stay declared before directory_, which is initialised from it.
  const zentrova::testing::TempDir temp_{"zova-log"};
  const fs::path directory_ = temp_.path();
};

// Matches 22 characters, including the blank after the bracket. The pattern has no anchor, so
// callers pass match_continuous to tie it to the start of the line.
const std::regex kStamp(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] )");

TEST_F(TextFileLogProviderTest, WritesOneStampedLabelledLinePerMessage) {
  const std::string path = PathOf("LogFile.log");
  {
    TextFileLogProvider sink(path);
    EXPECT_EQ(sink.GetFileName(), path);
    sink.Log(LogLevel::Error, "e");
    sink.Log(LogLevel::Warning, "w");
    sink.Log(LogLevel::Info, "Update started.");
    sink.Log(LogLevel::Debug, "d");
    // Values without a label get nine blanks, the width of a padded label such as "ERROR:   ", so
    // the message text still starts in the same column.
    sink.Log(static_cast<LogLevel>(0), "zero");
    sink.Log(static_cast<LogLevel>(5), "five");
    // Each line is flushed at once: readable while the sink is still open.
    EXPECT_EQ(Lines(path).size(), 6u);
  }
  const std::vector<std::string> expected = {
      "ERROR:   e", "Warning: w",    "Info:    Update started.",
      "Debug:   d", "         zero", "         five",
  };
  const std::vector<std::string> lines = Lines(path);
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_search(lines[i], match, kStamp, std::regex_constants::match_continuous))
        << lines[i];
    EXPECT_EQ(match.suffix().str(), expected[i]);
  }
}

TEST_F(TextFileLogProviderTest, AppendsToAnExistingFileAndKeepsLineBreaksOfTheMessage) {
  const std::string path = PathOf("existing.log");
  // The temporary stream closes at the end of this statement, so the line is on disk before the
  // sink opens the file.
  std::ofstream(path) << "earlier line\n";
  {
    TextFileLogProvider sink(path);
    sink.Log(LogLevel::Info, "\n\nbanner");
  }
  const std::vector<std::string> lines = Lines(path);
  // One earlier line plus three from the message: its first newline ends the stamped line, the
  // second makes an empty line, and "banner" follows without a stamp.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "earlier line");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\[.{19}\] Info:    )"))) << lines[1];
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "banner");
}

// The refusal names the file and, since the hostile-file work, the reason after it.
std::string OpenFailure(const std::string& path) {
  // Other exception types pass through and fail the test, so this also holds the sink to
  // std::runtime_error.
  try {
    TextFileLogProvider sink(path);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "(opened)";
}

TEST_F(TextFileLogProviderTest, FailsWithTheFileNameAndTheReasonWhenItCannotOpen) {
  const std::string path = PathOf("missing/dir/x.log");
  EXPECT_EQ(OpenFailure(path), "Failed to open log file: " + path + ": No such file or directory");
}

TEST_F(TextFileLogProviderTest, RefusesASymbolicLinkAndLeavesItsTargetAlone) {
  const std::string target = PathOf("victim.txt");
  { std::ofstream(target) << "precious\n"; }
  const std::string path = PathOf("LogFile.log");
  fs::create_symlink(target, path);
  EXPECT_EQ(OpenFailure(path),
            "Failed to open log file: " + path + ": Too many levels of symbolic links");
  // The link's target must be neither truncated nor appended to.
  EXPECT_EQ(Lines(target), std::vector<std::string>{"precious"});
}

TEST_F(TextFileLogProviderTest, RefusesAnythingButARegularFileWithoutBlocking) {
  // A FIFO with no reader would block an ordinary open forever.
  const std::string fifo = PathOf("LogFile.log");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // This is the system's text for ENXIO, which a non-blocking open for writing gives on a FIFO
  // that nobody reads.
  EXPECT_EQ(OpenFailure(fifo), "Failed to open log file: " + fifo + ": No such device or address");
  // With a reader the open succeeds, and the kind of file is what refuses it.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(OpenFailure(fifo), "Failed to open log file: " + fifo + ": not a regular file");
  close(reader);
  // The device can be opened, so its kind refuses it; a directory already fails in the open for
  // writing, hence the system's own reason.
  EXPECT_EQ(OpenFailure("/dev/null"), "Failed to open log file: /dev/null: not a regular file");
  EXPECT_EQ(OpenFailure(directory_.string()),
            "Failed to open log file: " + directory_.string() + ": Is a directory");
}

// In a child process: a file size limit makes writes fail as a full disk would, without
// needing one. Prints each report in brackets, then the count.
[[noreturn]] void LogPastAFileSizeLimit(const std::string& path) {
  // By default this signal ends the process. Ignored, the write returns EFBIG instead, whose text
  // is "File too large".
  std::signal(SIGXFSZ, SIG_IGN);
  // A line takes 22 + 9 + 40 + 1 = 72 bytes, so two fit into 200 and the third is cut after 56.
  const rlimit limit{200, 200};
  setrlimit(RLIMIT_FSIZE, &limit);
  int reports = 0;
  TextFileLogProvider sink(path, [&](const std::string& reason) {
    ++reports;
    std::fprintf(stderr, "[%s]", reason.c_str());
  });
  for (int i = 0; i < 20; ++i) sink.Log(LogLevel::Info, std::string(40, 'x'));
  std::fprintf(stderr, "reports=%d", reports);
  // Exits without unwinding, so the sink's destructor does not run after the count is printed.
  std::exit(0);
}

TEST_F(TextFileLogProviderTest, AFailedWriteIsReportedOnceWithItsReason) {
  const std::string path = PathOf("full.log");
  // The anchors at both ends make a second report, or any other output, fail the match.
  EXPECT_EXIT(LogPastAFileSizeLimit(path), ::testing::ExitedWithCode(0),
              "^\\[" + path + ": File too large\\]reports=1$");
  // The lines that fitted are whole; only the last may be cut by the limit.
  const std::vector<std::string> lines = Lines(path);
  ASSERT_GE(lines.size(), 2u);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i].size(), 22 + 9 + 40u) << lines[i];
  }
}

TEST_F(TextFileLogProviderTest, EmptyNameIsTheLocalStartTimeInTheCurrentDirectory) {
  const fs::path previous = fs::current_path();
  // The working directory belongs to the whole process, so it is put back before the first check.
  fs::current_path(directory_);
  // Sampled before and after, because the second may change while the sink picks its name.
  const std::string before = fwupdate::controller::Logger::GetTimestampString("%Y%m%d-%H%M%S");
  std::string name;
  {
    TextFileLogProvider sink("");
    name = sink.GetFileName();
    sink.Log(LogLevel::Info, "x");
  }
  const std::string after = fwupdate::controller::Logger::GetTimestampString("%Y%m%d-%H%M%S");
  fs::current_path(previous);

  EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{8}-\d{6}\.log)"))) << name;
  EXPECT_TRUE(name == before + ".log" || name == after + ".log") << name;
  EXPECT_EQ(Lines(PathOf(name)).size(), 1u);
}

TEST_F(TextFileLogProviderTest, LinesFromManyThreadsStayWhole) {
  const std::string path = PathOf("threads.log");
  constexpr int kThreads = 8;
  constexpr int kLinesPerThread = 400;
  auto message = [](int thread, int index) {
    // Long enough to span several stream buffer writes if the lines were not serialised.
    std::ostringstream text;
    text << "thread " << thread << " line " << index << ' '
         << std::string(1500 + (index % 7) * 300, static_cast<char>('a' + thread));
    return text.str();
  };
  {
    TextFileLogProvider sink(path);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The thread number is captured by value because the loop changes it; the rest outlives the
      // threads, which are joined before the sink goes.
      threads.emplace_back([&, t] {
        for (int i = 0; i < kLinesPerThread; ++i) sink.Log(LogLevel::Debug, message(t, i));
      });
    }
    for (auto& thread : threads) thread.join();
  }

  std::set<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLinesPerThread; ++i) expected.insert("Debug:   " + message(t, i));
  }
  std::set<std::string> seen;
  for (const std::string& line : Lines(path)) {
    std::smatch match;
    ASSERT_TRUE(std::regex_search(line, match, kStamp, std::regex_constants::match_continuous))
        << line.substr(0, 80);
    const std::string rest = match.suffix().str();
    ASSERT_EQ(expected.count(rest), 1u) << "torn or interleaved line: " << rest.substr(0, 80);
    seen.insert(rest);
  }
  // The check in the loop rules out damaged lines; this one shows that none of the 3200 messages
  // was lost. Sets are used because the order between threads is not fixed.
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace zentrova::util
