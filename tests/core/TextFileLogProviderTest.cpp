#include "core/TextFileLogProvider.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/Logger.h"

namespace zentrova::util {
namespace {

namespace fs = std::filesystem;

class TextFileLogProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zova-log-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(directory_, ec);
  }

  std::string PathOf(const std::string& name) const { return (directory_ / name).string(); }

  static std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  fs::path directory_;
};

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
    sink.Log(static_cast<LogLevel>(0), "zero");
    sink.Log(static_cast<LogLevel>(5), "five");
    // Each line is flushed at once: readable while the sink is still open.
    EXPECT_EQ(Lines(path).size(), 6u);
  }
  const std::vector<std::string> expected = {
      "ERROR:   e", "Warning: w", "Info:    Update started.", "Debug:   d",
      "         zero", "         five",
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
  std::ofstream(path) << "earlier line\n";
  {
    TextFileLogProvider sink(path);
    sink.Log(LogLevel::Info, "\n\nbanner");
  }
  const std::vector<std::string> lines = Lines(path);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "earlier line");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\[.{19}\] Info:    )"))) << lines[1];
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "banner");
}

TEST_F(TextFileLogProviderTest, FailsWithTheFileNameWhenItCannotOpen) {
  const std::string path = PathOf("missing/dir/x.log");
  try {
    TextFileLogProvider sink(path);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "Failed to open log file: " + path);
  }
}

TEST_F(TextFileLogProviderTest, RefusesASymbolicLinkAndLeavesItsTargetAlone) {
  const std::string target = PathOf("victim.txt");
  { std::ofstream(target) << "precious\n"; }
  const std::string path = PathOf("LogFile.log");
  fs::create_symlink(target, path);
  EXPECT_THROW(
      {
        try {
          TextFileLogProvider sink(path);
        } catch (const std::runtime_error& error) {
          EXPECT_EQ(std::string(error.what()), "Failed to open log file: " + path);
          throw;
        }
      },
      std::runtime_error);
  EXPECT_EQ(Lines(target), std::vector<std::string>{"precious"});
}

TEST_F(TextFileLogProviderTest, EmptyNameIsTheLocalStartTimeInTheCurrentDirectory) {
  const fs::path previous = fs::current_path();
  fs::current_path(directory_);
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
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace zentrova::util
