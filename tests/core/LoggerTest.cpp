#include "core/Logger.h"

#include <gtest/gtest.h>

#include <chrono>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "tests/core/support/CapturingLogger.h"

namespace zentrova::fwupdate::controller {
namespace {

using util::LogLevel;
using zentrova::testing::CapturingLogger;
using zentrova::testing::LogLine;

TEST(Logger, FansEachMessageOutInTheOrderSinksWereAdded) {
  CapturingLogger journal;  // what every sink receives, in the order received
  Logger logger;
  auto a = journal.Sink("a");
  auto b = journal.Sink("b");
  logger.AddLogProvider(a);
  logger.AddLogProvider(nullptr);
  logger.AddLogProvider(b);
  logger.AddLogProvider(a);  // twice: receives everything twice

  logger.Log(LogLevel::Info, "Update started.");
  logger.Log(LogLevel::Error, "line one\nline two");
  EXPECT_EQ(journal.Lines(), (std::vector<LogLine>{{LogLevel::Info, "Update started.", "a"},
                                                   {LogLevel::Info, "Update started.", "b"},
                                                   {LogLevel::Info, "Update started.", "a"},
                                                   {LogLevel::Error, "line one\nline two", "a"},
                                                   {LogLevel::Error, "line one\nline two", "b"},
                                                   {LogLevel::Error, "line one\nline two", "a"}}));

  journal.Clear();
  logger.RemoveLogProvider(a);  // every entry of it
  logger.Log(LogLevel::Debug, "after removal");
  EXPECT_EQ(journal.Lines(), (std::vector<LogLine>{{LogLevel::Debug, "after removal", "b"}}));
}

// A message passes when its number does not exceed the maximum. With Warning, which is 2, levels
// 0, 1 and 2 arrive and 3 to 5 are dropped; level 5 is above even Debug.
TEST(Logger, MaximumDetailFiltersByLevel) {
  const struct {
    LogLevel maximum;
    std::vector<int> passed;
  } cases[] = {
      {LogLevel::Debug, {0, 1, 2, 3, 4}},
      {LogLevel::Info, {0, 1, 2, 3}},
      {LogLevel::Warning, {0, 1, 2}},
      {LogLevel::Error, {0, 1}},
  };
  for (const auto& c : cases) {
    CapturingLogger journal;
    Logger logger;
    logger.AddLogProvider(journal.Sink("s"));
    logger.SetMaximumDetail(c.maximum);
    for (int level = 0; level <= 5; ++level) logger.Log(static_cast<LogLevel>(level), "m");
    std::vector<int> passed;
    for (const LogLine& e : journal.Lines()) passed.push_back(static_cast<int>(e.level));
    EXPECT_EQ(passed, c.passed) << "maximum " << static_cast<int>(c.maximum);
  }
}

TEST(Logger, StartsAtDebugDetail) {
  CapturingLogger journal;
  Logger logger;
  logger.AddLogProvider(journal.Sink("s"));
  logger.Log(LogLevel::Debug, "d");
  logger.Log(static_cast<LogLevel>(5), "five");
  EXPECT_EQ(journal.Lines(), (std::vector<LogLine>{{LogLevel::Debug, "d", "s"}}));
}

// A sink that removes itself while it is being called; the logger held the only other owner.
class SelfRemovingSink : public util::ILogProvider,
                         public std::enable_shared_from_this<SelfRemovingSink> {
 public:
  // The flags belong to the test, not to the sink, so they can still be read after the sink is
  // gone.
  SelfRemovingSink(Logger& logger, bool& destroyed, bool& aliveAfterRemoval)
      : logger_(logger), destroyed_(destroyed), aliveAfterRemoval_(aliveAfterRemoval) {}
  ~SelfRemovingSink() override { destroyed_ = true; }
  void Log(LogLevel, const std::string&) override {
    // The temporary from shared_from_this lives until the end of this statement. If the logger
    // kept no reference of its own during the call, the sink would be destroyed right here, with
    // Log still running.
    logger_.RemoveLogProvider(shared_from_this());
    aliveAfterRemoval_ = !destroyed_;
  }

 private:
  Logger& logger_;
  bool& destroyed_;
  bool& aliveAfterRemoval_;
};

TEST(Logger, KeepsASinkAliveDuringItsCall) {
  Logger logger;
  bool destroyed = false;
  bool aliveAfterRemoval = false;
  // shared_from_this needs an object already owned by a shared_ptr, hence make_shared; passing the
  // temporary leaves the test without a reference.
  logger.AddLogProvider(std::make_shared<SelfRemovingSink>(logger, destroyed, aliveAfterRemoval));
  logger.Log(LogLevel::Info, "goodbye");
  EXPECT_TRUE(aliveAfterRemoval);
  EXPECT_TRUE(destroyed);  // released once the call was over
}

TEST(Logger, TimestampIsLocalTime) {
  // A fixed zone five hours east of UTC, without daylight saving.
  const char* previous = std::getenv("TZ");
  // Copied at once, because setenv may invalidate the pointer getenv returned. Later, previous
  // serves just to tell whether TZ was set.
  const std::string saved = previous ? previous : "";
  // POSIX counts the offset westwards, so -5 means five hours ahead of UTC.
  setenv("TZ", "ZOV-5", 1);
  tzset();

  // The same clock as the logger's: time() reads a coarser clock that can still show the
  // previous second just after system_clock has moved on.
  auto seconds = [] {
    return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  };
  const std::time_t before = seconds();
  const std::string stamp = Logger::GetTimestampString("%Y-%m-%d %H:%M:%S");
  // The second may change while the stamp is made, so the stamp may match the time before or the
  // time after.
  const std::time_t after = seconds();

  auto format = [](std::time_t t) {
    // Shifting by the offset and formatting as UTC gives the expected local time without using the
    // zone setting: 20:00 UTC becomes 01:00 the next day.
    t += 5 * 3600;
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &utc);
    return std::string(text);
  };
  EXPECT_TRUE(stamp == format(before) || stamp == format(after)) << stamp;
  EXPECT_EQ(Logger::GetTimestampString("literal %%"), "literal %");

  if (previous) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    // Removing the variable differs from setting it empty, which would select UTC instead of the
    // system's zone.
    unsetenv("TZ");
  }
  // Makes the C library take up the restored zone for the tests that follow.
  tzset();
}

}  // namespace
}  // namespace zentrova::fwupdate::controller
