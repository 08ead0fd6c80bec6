#include "base/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <limits>
#include <thread>
#include <vector>

namespace zentrova::util {
namespace {

using namespace std::chrono_literals;

TEST(ManualClock, SleepingAdvancesTimeAtOnce) {
  auto clock = std::make_shared<ManualClock>();
  ScopedClock scope(clock);
  const auto start = Now();
  const auto realStart = std::chrono::steady_clock::now();
  SleepFor(8000ms);
  SleepFor(2000ms);
  // Zero and negative sleeps must leave the total alone: 8000 + 2000 stays 10000, not 9995.
  SleepFor(0ms);
  SleepFor(-5ms);
  EXPECT_EQ(Now() - start, 10000ms);
  EXPECT_EQ(clock->Slept(), 10000ms);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, 1000ms);

  // Moving the clock by hand is not sleeping.
  clock->Advance(150ms);
  EXPECT_EQ(Now() - start, 10150ms);
  EXPECT_EQ(clock->Slept(), 10000ms);
}

TEST(ManualClock, CountsEverySleepFromManyThreads) {
  auto clock = std::make_shared<ManualClock>();
  ScopedClock scope(clock);
  std::vector<std::thread> threads;
  // Eight threads of 1000 sleeps at 20 ms make 160 s; an update lost between threads would leave
  // the total short.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 1000; ++i) SleepFor(20ms);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(clock->Slept(), 8 * 1000 * 20ms);
  // Holds only because a manual clock starts at the epoch, with no offset.
  EXPECT_EQ(clock->Now().time_since_epoch(), 8 * 1000 * 20ms);
}

TEST(SetClock, InstallsAndRestoresClocks) {
  auto outer = std::make_shared<ManualClock>();
  auto inner = std::make_shared<ManualClock>();
  {
    ScopedClock outerScope(outer);
    {
      ScopedClock innerScope(inner);
      SleepFor(5ms);
    }
    // The inner scope has ended, so this sleep must land on the outer clock again.
    SleepFor(7ms);
  }
  EXPECT_EQ(inner->Slept(), 5ms);
  EXPECT_EQ(outer->Slept(), 7ms);

  // With no clock installed the real clock answers: SetClock hands back nothing.
  EXPECT_EQ(SetClock(outer), nullptr);
  // The previous clock comes back, and no clock stays installed for the checks below.
  EXPECT_EQ(SetClock(nullptr), outer);
  const auto before = std::chrono::steady_clock::now();
  const auto now = Now();
  EXPECT_GE(now, before);
  EXPECT_LE(now, std::chrono::steady_clock::now());
}

TEST(SetClock, EverySleepReachesOneClockWhileClocksAreReplaced) {
  // Keeps each replaced clock alive so that its share can be summed at the end.
  std::vector<std::shared_ptr<ManualClock>> clocks{std::make_shared<ManualClock>()};
  ScopedClock scope(clocks.front());
  std::atomic<bool> stop{false};
  // A plain integer is enough: the main thread reads it only after the join.
  std::int64_t sleeps = 0;
  std::thread sleeper([&] {
    while (!stop.load()) {
      SleepFor(1ms);
      ++sleeps;
    }
  });
  for (int i = 0; i < 500; ++i) {
    clocks.push_back(std::make_shared<ManualClock>());
    SetClock(clocks.back());
  }
  stop.store(true);
  sleeper.join();
  std::chrono::milliseconds total{0};
  // Each sleep is 1 ms, so the sum in milliseconds equals the number of sleeps unless one was lost
  // or counted twice during a swap.
  for (const auto& clock : clocks) total += clock->Slept();
  EXPECT_EQ(total.count(), sleeps);
}

TEST(ScaledClock, ZeroFactorSkipsTheWaitButKeepsDeadlines) {
  ScaledClock clock(0);
  const auto realStart = std::chrono::steady_clock::now();
  const auto start = clock.Now();
  const auto deadline = start + 120s;
  int polls = 0;
  // Each skipped sleep moves Now on by 2 s, so the 120 s deadline passes after 60 rounds.
  while (clock.Now() < deadline) {
    clock.SleepFor(2000ms);
    ++polls;
  }
  EXPECT_EQ(polls, 60);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, 1s);
}

TEST(ScaledClock, SmallFactorShortensTheRealWait) {
  ScaledClock clock(0.001);
  const auto realStart = std::chrono::steady_clock::now();
  const auto start = clock.Now();
  clock.SleepFor(2000ms);  // about 2 ms of real time
  const auto real = std::chrono::steady_clock::now() - realStart;
  EXPECT_GE(real, 2ms);
  EXPECT_LT(real, 1000ms);
  EXPECT_GE(clock.Now() - start, 2000ms);
}

TEST(ScaledClock, ScaledWaitsSaturateInsteadOfWrappingRound) {
  constexpr auto kLongest = std::chrono::nanoseconds::max();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The limit is about 9.22e18 ns. 1 ms times 6e10 is 6e16 ns and fits; 1000 ms gives 6e19 and is
  // pinned to the limit. A zero, negative or NaN factor means no wait, and so does a negative
  // wait.
  const struct {
    std::chrono::milliseconds wait;
    double factor;
    std::chrono::nanoseconds expected;
  } cases[] = {
      {5ms, 0.5, 2500us},
      {8000ms, 100, 800s},
      {1ms, 6e10, std::chrono::nanoseconds(60'000'000'000'000'000)},  // 1.9 years, no overflow
      {1000ms, 6e10, kLongest},
      {std::chrono::milliseconds::max(), 1, kLongest},
      {std::chrono::milliseconds::max(), 0.001, kLongest},
      {1ms, inf, kLongest},
      {std::chrono::milliseconds::max(), 0, 0ns},
      {1ms, nan, 0ns},
      {1ms, -1, 0ns},
      {-5ms, 2, 0ns},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.wait.count()) + " ms x " + std::to_string(c.factor));
    EXPECT_EQ(ScaledClock::Scaled(c.wait, c.factor), c.expected);
  }
}

TEST(ScaledClock, AFactorThatIsNoNumberDoesNotWaitAndHugeSkipsKeepNowAhead) {
  ScaledClock clock(std::numeric_limits<double>::quiet_NaN());
  const auto realStart = std::chrono::steady_clock::now();
  clock.SleepFor(3600s);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, 1s);
  // Skipping the longest waits twice pins Now() at the end of time instead of wrapping it
  // round into the past.
  clock.SleepFor(std::chrono::milliseconds::max());
  clock.SleepFor(std::chrono::milliseconds::max());
  EXPECT_EQ(clock.Now(), std::chrono::steady_clock::time_point::max());
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, 1s);
}

// An event wait ends when the event is set, or once the installed clock has moved on by the
// limit: by real time on the real clock, by other threads' skipped sleeps on a scaled clock that
// does not wait, and only by sleeps and advances on a manual clock. No case waits out a limit
// for real: each ends by what another thread does.
TEST(Event, SettingWakesTheWaiterAtOnceOnEveryClock) {
  const std::shared_ptr<IClock> clocks[] = {nullptr, std::make_shared<ScaledClock>(0),
                                            std::make_shared<ScaledClock>(1),
                                            std::make_shared<ManualClock>()};
  for (const auto& clock : clocks) {
    ScopedClock scope(clock);
    Event event;
    std::promise<void> waiting;
    auto waiter = std::async(std::launch::async, [&] {
      waiting.set_value();
      return event.WaitFor(std::chrono::hours(1));
    });
    waiting.get_future().wait();
    event.Set();
    EXPECT_TRUE(waiter.get());
    EXPECT_TRUE(event.IsSet());
    event.Reset();
    EXPECT_FALSE(event.IsSet());
  }
}

TEST(Event, AWaitEndsWhenOtherThreadsSleepsCarryTheClockPastItsLimit) {
  const std::shared_ptr<IClock> clocks[] = {std::make_shared<ScaledClock>(0),
                                            std::make_shared<ManualClock>()};
  for (const auto& clock : clocks) {
    ScopedClock scope(clock);
    Event event;
    // Far too long to end by real time within the test; ends by the sleeps below.
    auto waiter = std::async(std::launch::async, [&] { return event.WaitFor(3600s); });
    while (waiter.wait_for(0ms) != std::future_status::ready) SleepFor(600s);
    EXPECT_FALSE(waiter.get());
  }
}

TEST(Event, ASetEventIsNoWaitAndALimitOfNothingEndsAtOnce) {
  ManualClock* manual = nullptr;
  auto clock = std::make_shared<ManualClock>();
  manual = clock.get();
  ScopedClock scope(clock);
  Event event;
  EXPECT_FALSE(event.WaitFor(0ms));
  event.Set();
  EXPECT_TRUE(event.WaitFor(3600s));
  EXPECT_EQ(manual->Slept(), 0ms);
}

TEST(Event, OnTheRealClockAWaitEndsAfterItsLimit) {
  Event event;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(event.WaitFor(20ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

}  // namespace
}  // namespace zentrova::util
