#pragma once
// Timers, delayed work and a background queue that run only when the test says so.
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "gui/IZovaBackgroundQueue.h"
#include "gui/IZovaTimerService.h"

namespace zentrova::fwupdate::gui::testing {

struct TimerEntry {
  std::chrono::milliseconds interval{0};
  bool repeats = false;
  std::function<void()> fire;
  bool valid = true;
  int fired = 0;

  // One tick as the event loop would give it; nothing once invalidated.
  bool Fire() {
    if (!valid) return false;
    if (!repeats) valid = false;
    ++fired;
    fire();
    return true;
  }
};

class FakeTimer : public IZovaTimer {
 public:
  explicit FakeTimer(std::shared_ptr<TimerEntry> entry) : entry_(std::move(entry)) {}
  ~FakeTimer() override { entry_->valid = false; }
  void Invalidate() override { entry_->valid = false; }
  bool IsValid() const override { return entry_->valid; }

 private:
  std::shared_ptr<TimerEntry> entry_;
};

class FakeTimerService : public IZovaTimerService {
 public:
  struct Delayed {
    std::chrono::milliseconds delay;
    std::function<void()> work;
  };

  std::vector<std::shared_ptr<TimerEntry>> timers;  // every timer started, in order
  std::deque<Delayed> delayed;                      // work not yet run

  std::unique_ptr<IZovaTimer> StartTimer(std::chrono::milliseconds interval, bool repeats,
                                         std::function<void()> fire) override {
    auto entry = std::make_shared<TimerEntry>();
    entry->interval = interval;
    entry->repeats = repeats;
    entry->fire = std::move(fire);
    timers.push_back(entry);
    return std::make_unique<FakeTimer>(entry);
  }
  void RunAfter(std::chrono::milliseconds delay, std::function<void()> work) override {
    delayed.push_back({delay, std::move(work)});
  }

  // The timers still running with this interval.
  std::vector<std::shared_ptr<TimerEntry>> Running(std::chrono::milliseconds interval) const {
    std::vector<std::shared_ptr<TimerEntry>> found;
    for (const auto& t : timers) {
      if (t->valid && t->interval == interval) found.push_back(t);
    }
    return found;
  }
  // Runs the delayed work queued so far, in order (work it queues waits for the next call).
  int RunDelayed() {
    std::deque<Delayed> batch;
    batch.swap(delayed);
    for (Delayed& d : batch) d.work();
    return static_cast<int>(batch.size());
  }
};

class ManualQueue : public IZovaBackgroundQueue {
 public:
  std::deque<std::function<void()>> pending;
  void Run(std::function<void()> work) override { pending.push_back(std::move(work)); }
  int RunAll() {
    std::deque<std::function<void()>> batch;
    batch.swap(pending);
    for (auto& work : batch) work();
    return static_cast<int>(batch.size());
  }
};

}  // namespace zentrova::fwupdate::gui::testing
