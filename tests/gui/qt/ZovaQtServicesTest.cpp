// The window's Qt services: timers that never spin, delayed work, the main queue in Qt's event
// loop and the background queue off the GUI thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gui/qt/ZovaMainQueue.h"
#include "gui/qt/ZovaQtTimerService.h"
#include "gui/qt/ZovaThreadPoolQueue.h"
#include "tests/gui/qt/OffscreenApplication.h"

namespace zentrova::fwupdate::gui::qt {
namespace {

using std::chrono::milliseconds;

// Only ends a test that would hang: every wait below ends on its event.
constexpr int kDeadlineMs = 60000;

TEST(ZovaQtTimerService, AZeroIntervalTimerTicksAtTheMinimumPeriodNotOnEveryPass) {
  ZovaQtTimerService service;
  int fired = 0;
  auto timer = service.StartTimer(milliseconds(0), true, [&] { ++fired; });
  const auto start = std::chrono::steady_clock::now();
  // A few ticks, however long a loaded machine takes to give them.
  EXPECT_TRUE(QTest::qWaitFor([&] { return fired >= 3; }, kDeadlineMs));
  const auto waited =
      std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
  // A timer on every pass of the loop would fire thousands of times in that while.
  EXPECT_LE(fired, waited / ZovaQtTimerService::kMinimumPeriod + 1);
  EXPECT_TRUE(timer->IsValid());
  timer->Invalidate();
  const int stoppedAt = fired;
  QTest::qWait(50);
  EXPECT_EQ(fired, stoppedAt);
  EXPECT_FALSE(timer->IsValid());
}

TEST(ZovaQtTimerService, OneShotTimersFireOnceAndAreThenInvalid) {
  ZovaQtTimerService service;
  int fired = 0;
  int cancelledFired = 0;
  auto once = service.StartTimer(milliseconds(20), false, [&] { ++fired; });
  auto cancelled = service.StartTimer(milliseconds(20), false, [&] { ++cancelledFired; });
  cancelled->Invalidate();
  EXPECT_TRUE(once->IsValid());
  EXPECT_TRUE(QTest::qWaitFor([&] { return fired == 1; }, kDeadlineMs));
  QTest::qWait(50);  // no second shot, and the cancelled one (due at the same time) stays off
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(once->IsValid());
  EXPECT_EQ(cancelledFired, 0);
}

TEST(ZovaQtTimerService, ATimerMayBeDroppedFromItsOwnHandler) {
  ZovaQtTimerService service;
  std::unique_ptr<IZovaTimer> timer;
  int fired = 0;
  timer = service.StartTimer(milliseconds(5), true, [&] {
    ++fired;
    timer.reset();  // as the window does when it replaces a registry entry
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return fired == 1; }, kDeadlineMs));
  QTest::qWait(30);  // a timer left running would tick again by now
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(timer, nullptr);
}

TEST(ZovaQtTimerService, DelayedWorkRunsOnceAfterItsDelayAndNotAfterTheServiceWent) {
  int ran = 0;
  int orphaned = 0;
  {
    ZovaQtTimerService service;
    const auto start = std::chrono::steady_clock::now();
    auto ranAt = start;
    service.RunAfter(milliseconds(40), [&] {
      ++ran;
      ranAt = std::chrono::steady_clock::now();
    });
    service.RunAfter(milliseconds(5000), [&] { ++orphaned; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran == 1; }, kDeadlineMs));
    EXPECT_EQ(ran, 1);
    EXPECT_GE(ranAt - start, milliseconds(35));
  }
  QTest::qWait(20);
  EXPECT_EQ(orphaned, 0);
}

TEST(ZovaMainQueue, WorkPostedFromOtherThreadsRunsOnTheGuiThreadInPostingOrder) {
  auto queue = std::make_shared<ZovaMainQueue>();
  constexpr int kThreads = 4;
  constexpr int kPosts = 250;
  std::mutex mutex;
  // Keyed by posting thread, because order is expected within one thread's posts; how the four
  // threads interleave is left open.
  std::map<int, std::vector<int>> seen;
  // The counter is atomic and `seen` is locked so that work run on a wrong thread is counted as a
  // failure without causing a data race in the test.
  std::atomic<int> offThread{0};
  QThread* gui = QThread::currentThread();
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) {
        queue->Post([&, t, i] {
          if (QThread::currentThread() != gui) ++offThread;
          std::lock_guard<std::mutex> lock(mutex);
          seen[t].push_back(i);
        });
      }
    });
  }
  // After the joins all 1000 posts are queued and the event loop has not run since, so nothing may
  // have been executed yet. The single processEvents() call then has to run them all.
  for (std::thread& t : posters) t.join();
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(seen.empty()) << "posted work ran before the event loop did";
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(offThread, 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kPosts));
    for (int i = 0; i < kPosts; ++i) EXPECT_EQ(seen[t][i], i);
  }
}

TEST(ZovaMainQueue, WorkStillQueuedWhenTheQueueGoesIsDropped) {
  int ran = 0;
  {
    ZovaMainQueue queue;
    // The queue is destroyed with this post undelivered; the later processEvents() would run it if
    // it had survived.
    queue.Post([&] { ++ran; });
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, 0);
}

TEST(ZovaThreadPoolQueue, WorkRunsOffTheGuiThreadAndStartedWorkEndsBeforeTheQueue) {
  // Starts as true, the opposite of what is expected, so work that never ran could not pass the
  // check.
  std::atomic<bool> onGuiThread{true};
  std::atomic<bool> finished{false};
  std::atomic<bool> started{false};
  QThread* gui = QThread::currentThread();
  {
    ZovaThreadPoolQueue queue;
    queue.Run([&] {
      onGuiThread = QThread::currentThread() == gui;
      started = true;
      // Keeps the work busy while the scope closes. `started` is already set, so the queue's
      // destructor has to wait for `finished`; this also keeps the captured locals valid for as
      // long as the work uses them.
      std::this_thread::sleep_for(milliseconds(50));
      finished = true;
    });
    while (!started) std::this_thread::yield();
  }
  EXPECT_FALSE(onGuiThread);
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace zentrova::fwupdate::gui::qt
