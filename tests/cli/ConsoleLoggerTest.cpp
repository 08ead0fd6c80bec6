/*
 * Checks the text ConsoleLogger writes to std::cout and that output from several threads stays
 * whole. The logger tests replace or capture the stream's buffer, log through it and compare the
 * text afterwards. The stream tests look at the lock behind this: an insertion into the
 * synchronized stream returns a proxy that holds ConsoleMutex until it is destroyed. As std::cout
 * and that mutex are shared by the process, writer threads are joined before their output is read
 * or the buffer is put back.
 */
#include "cli/ConsoleLogger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/SyncOstream.h"
#include "tests/support/CoutCapture.h"

namespace zentrova::fwupdate::clifrontend {
namespace {

using util::LogLevel;

using zentrova::testing::CoutCapture;

TEST(ConsoleLogger, PrefixesEachLevelAndDropsThoseAboveTheMaximum) {
  struct Case {
    LogLevel max;
    int level;
    const char* expected;
  };
  // The filter and the prefix are separate decisions. The filter compares numbers, so 0 and -3
  // pass below Info while 5 needs a maximum of at least 5; only levels 1 to 4 have a prefix.
  const Case cases[] = {
      {LogLevel::Info, 1, "ERROR: m\n"},
      {LogLevel::Info, 2, "Warning: m\n"},
      {LogLevel::Info, 3, "Info: m\n"},
      {LogLevel::Info, 4, ""},
      {LogLevel::Debug, 4, "Debug: m\n"},
      {LogLevel::Info, 0, "m\n"},  // no prefix for an unknown level
      {LogLevel::Debug, 5, ""},    // above the maximum even though unknown
      {LogLevel::Error, 2, ""},
      {LogLevel::Error, 1, "ERROR: m\n"},
      {static_cast<LogLevel>(9), 5, "m\n"},
      {LogLevel::Info, -3, "m\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.max)) + "/" + std::to_string(c.level));
    CoutCapture capture;
    ConsoleLogger(c.max).Log(static_cast<LogLevel>(c.level), "m");
    EXPECT_EQ(capture.Text(), c.expected);
  }
}

// The prefix comes once per message, not per line, and a line feed is added even if the message
// ends in one: "Tasks:\n" yields an empty line after it.
TEST(ConsoleLogger, WritesMessagesUnchanged) {
  CoutCapture capture;
  ConsoleLogger logger(LogLevel::Info);
  logger.Log(LogLevel::Info, "\n\n>>>> banner");
  logger.Log(LogLevel::Info, "Tasks:\n");
  logger.Log(LogLevel::Info, "    Device: cam\tVersion: 1.2");
  logger.Log(LogLevel::Info, "");
  EXPECT_EQ(capture.Text(),
            "Info: \n\n>>>> banner\nInfo: Tasks:\n\nInfo:     Device: cam\tVersion: 1.2\nInfo: \n");
}

TEST(ConsoleLogger, ConcurrentLinesNeverInterleave) {
  CoutCapture capture;
  // The maximum is Debug so that none of the four levels used below is dropped, which the exact
  // counts at the end rely on.
  auto logger = std::make_shared<ConsoleLogger>(LogLevel::Debug);
  constexpr int kThreads = 8;
  constexpr int kLines = 400;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      // Long lines of one repeated letter per thread show any tearing at once.
      const std::string body(50 + t * 20, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) {
        logger->Log(static_cast<LogLevel>(1 + (i + t) % 4), body + std::to_string(i));
      }
    });
  }
  // The threads spin until this point so that they write at the same time instead of one after
  // another.
  go = true;
  for (auto& thread : threads) thread.join();

  std::map<char, int> perThread;
  std::istringstream lines(capture.Text());
  std::string line;
  int total = 0;
  while (std::getline(lines, line)) {
    ++total;
    // The message bodies hold only letters and digits, so the first ": " is the end of the prefix.
    const std::size_t space = line.find(": ");
    ASSERT_NE(space, std::string::npos) << line;
    const std::string prefix = line.substr(0, space + 2);
    ASSERT_TRUE(prefix == "ERROR: " || prefix == "Warning: " || prefix == "Info: " ||
                prefix == "Debug: ")
        << line;
    const std::string rest = line.substr(space + 2);
    const char letter = rest.at(0);
    // The letter tells which thread wrote the line and so how long its run must be: 'c' is thread
    // 2 with 50 + 2 * 20 = 90 letters. After the run only the digits of the line number may
    // follow.
    const int t = letter - 'a';
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    const std::size_t length = 50 + t * 20;
    ASSERT_EQ(rest.substr(0, length), std::string(length, letter)) << line;
    ASSERT_EQ(rest.find_first_not_of("0123456789", length), std::string::npos) << line;
    ++perThread[letter];
  }
  // Whole lines are not enough: the counts also show lost or repeated ones, 8 * 400 = 3200 in all.
  EXPECT_EQ(total, kThreads * kLines);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(perThread[static_cast<char>('a' + t)], kLines);
}

// The attempt needs a second thread: a recursive mutex would let its owner in again, and for a
// plain one the owner's try_lock is undefined. The join makes the result visible to the caller.
bool MutexFreeSeenFromAnotherThread() {
  bool free = false;
  std::thread probe([&] {
    free = ConsoleMutex().try_lock();
    if (free) ConsoleMutex().unlock();
  });
  probe.join();
  return free;
}

// Records every piece handed to the stream, as an unbuffered console would write it.
class PieceRecorder : public std::streambuf {
 public:
  std::vector<std::string> Pieces() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pieces_;
  }

 protected:
  // No put area is set up, so each string write of the stream arrives here as its own piece.
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    pieces_.emplace_back(text, static_cast<std::size_t>(count));
    return count;
  }
  // Single characters arrive here. The lock is left to xsputn, because taking mutex_ twice on one
  // thread is not allowed.
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) xsputn(reinterpret_cast<const char*>(&c), 1);
    return c;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> pieces_;
};

TEST(ConsoleLogger, EachLineIsOnePieceBesideTheProgressDots) {
  PieceRecorder recorder;
  // The recorder is a local object, so std::cout must get its old buffer back before the test
  // returns.
  std::streambuf* previous = std::cout.rdbuf(&recorder);
  {
    std::thread dots([] {
      // The console updater's progress dots and their line break.
      for (int i = 0; i < 500; ++i) {
        scout << "." << std::flush;
        if (i % 50 == 0) scout << "\n" << std::flush;
      }
    });
    ConsoleLogger sink(LogLevel::Info);
    for (int i = 0; i < 500; ++i) sink.Log(LogLevel::Info, "line " + std::to_string(i));
    dots.join();
  }
  std::cout.rdbuf(previous);
  int lines = 0;
  for (const std::string& piece : recorder.Pieces()) {
    // Pieces of the dots thread may fall anywhere between the lines. Any other piece must be the
    // next complete line in order, so a prefix written apart from its message fails the
    // comparison.
    if (piece.empty() || piece == "." || piece == "\n") continue;  // "" writes nothing
    // The prefix never goes out without its message.
    EXPECT_EQ(piece, "Info: line " + std::to_string(lines) + "\n");
    ++lines;
  }
  // Without this the loop would also pass if no line had been recorded.
  EXPECT_EQ(lines, 500);
}

TEST(SyncOstream, ProxyHoldsTheConsoleLockUntilDestroyed) {
  std::ostringstream out;
  sync_basic_ostream<char> stream(out);
  EXPECT_TRUE(MutexFreeSeenFromAnotherThread());
  {
    // Naming the proxy keeps it, and with it the lock, alive to the end of the inner block.
    auto held = stream << "first";
    EXPECT_FALSE(MutexFreeSeenFromAnotherThread());
    // Further insertions through the proxy neither wait for the lock nor give it up.
    held << ' ' << 42 << std::string(" more") << std::endl;
    EXPECT_FALSE(MutexFreeSeenFromAnotherThread());
  }
  EXPECT_TRUE(MutexFreeSeenFromAnotherThread());
  EXPECT_EQ(out.str(), "first 42 more\n");
}

TEST(SyncOstream, ScoutWritesToStandardOutput) {
  CoutCapture capture;
  // The unnamed proxy lives until the semicolon, so the three parts go out under one lock, which
  // is free again afterwards.
  scout << "Info: "
        << "Update started."
        << "\n";
  EXPECT_EQ(capture.Text(), "Info: Update started.\n");
  EXPECT_TRUE(MutexFreeSeenFromAnotherThread());
}

}  // namespace
}  // namespace zentrova::fwupdate::clifrontend
