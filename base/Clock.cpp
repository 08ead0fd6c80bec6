#include "base/Clock.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace zentrova::util {

namespace {

class RealClock : public IClock {
 public:
  std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }
  void SleepFor(std::chrono::milliseconds duration) override {
    if (duration.count() > 0) std::this_thread::sleep_for(duration);
  }
};

struct ClockSlot {
  std::mutex mutex;
  std::shared_ptr<IClock> installed;  // empty: the real clock
};

// Built on first use, so static initialisers in other files can already reach it.
ClockSlot& Slot() {
  static ClockSlot slot;
  return slot;
}

// A copy per call keeps the clock alive while it is used, even if another thread replaces it.
std::shared_ptr<IClock> Current() {
  static const std::shared_ptr<IClock> real = std::make_shared<RealClock>();
  ClockSlot& slot = Slot();
  // Held only while the pointer is copied; the sleep itself runs unlocked, so a long wait does not
  // block SetClock.
  std::lock_guard<std::mutex> lock(slot.mutex);
  return slot.installed ? slot.installed : real;
}

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  using Limits = std::numeric_limits<std::int64_t>;
  // Two operands overflow only when their signs agree, so the sign of b alone tells which end was
  // passed.
  return b > 0 ? Limits::max() : Limits::min();
}

// The events being waited for, so that a jump of the clock reaches their waiters.
struct WaitingEvents {
  std::mutex mutex;
  std::vector<Event*> events;
};

WaitingEvents& Waiting() {
  static WaitingEvents waiting;
  return waiting;
}

// Listed for the time of one wait; taken before the event's own lock (the order NotifyTimeMoved
// keeps).
class WaitingEntry {
 public:
  explicit WaitingEntry(Event* event) : event_(event) {
    std::lock_guard<std::mutex> lock(Waiting().mutex);
    Waiting().events.push_back(event_);
  }
  ~WaitingEntry() {
    std::lock_guard<std::mutex> lock(Waiting().mutex);
    auto& events = Waiting().events;
    events.erase(std::find(events.begin(), events.end(), event_));
  }
  WaitingEntry(const WaitingEntry&) = delete;
  WaitingEntry& operator=(const WaitingEntry&) = delete;

 private:
  Event* event_;
};

}  // namespace

void NotifyTimeMoved() {
  WaitingEvents& waiting = Waiting();
  std::lock_guard<std::mutex> lock(waiting.mutex);
  for (Event* event : waiting.events) {
    // Under the event's lock: a waiter between its look at the clock and its wait cannot miss it.
    std::lock_guard<std::mutex> eventLock(event->mutex_);
    event->changed_.notify_all();
  }
}

void Event::Set() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = true;
  changed_.notify_all();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = false;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_;
}

bool Event::WaitFor(std::chrono::milliseconds duration) {
  const std::shared_ptr<IClock> clock = Current();
  const auto deadline = clock->Now() + duration;
  const std::optional<std::chrono::nanoseconds> real = clock->RealTimeOf(duration);
  // A real limit of a year or more is none: waits that long end by the event or the clock.
  const bool realLimit = real && *real < std::chrono::hours(24 * 365);
  const auto realDeadline =
      std::chrono::steady_clock::now() + (realLimit ? *real : std::chrono::nanoseconds::zero());
  WaitingEntry entry(this);
  std::unique_lock<std::mutex> lock(mutex_);
  while (!set_ && clock->Now() < deadline) {
    if (realLimit) {
      if (changed_.wait_until(lock, realDeadline) == std::cv_status::timeout) break;
    } else {
      changed_.wait(lock);
    }
  }
  return set_;
}

void SleepFor(std::chrono::milliseconds duration) { Current()->SleepFor(duration); }

std::chrono::steady_clock::time_point Now() { return Current()->Now(); }

std::shared_ptr<IClock> SetClock(std::shared_ptr<IClock> clock) {
  ClockSlot& slot = Slot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  // The parameter now holds the previous clock, ready to be handed back.
  std::swap(slot.installed, clock);
  return clock;
}

std::chrono::nanoseconds ScaledClock::Scaled(std::chrono::milliseconds duration, double factor) {
  // Written as !(factor > 0) so that NaN gives zero too.
  if (duration.count() <= 0 || !(factor > 0)) return std::chrono::nanoseconds::zero();
  // 250 ms at factor 0.1 gives 2.5e7 ns, a real wait of 25 ms.
  const double nanoseconds = static_cast<double>(duration.count()) * 1e6 * factor;
  // 2^63 as a double: everything below it converts without overflow.
  constexpr double kLimit = 9223372036854775808.0;
  if (!(nanoseconds < kLimit)) return std::chrono::nanoseconds::max();
  return std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds));
}

std::chrono::steady_clock::time_point ScaledClock::Now() {
  const auto real = std::chrono::steady_clock::now().time_since_epoch();
  const auto ahead = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::nanoseconds(skippedNs_.load()));
  return std::chrono::steady_clock::time_point(
      std::chrono::steady_clock::duration(SaturatingAdd(real.count(), ahead.count())));
}

void ScaledClock::SleepFor(std::chrono::milliseconds duration) {
  if (duration.count() <= 0) return;
  const auto requested = Scaled(duration, 1);
  const auto scaled = Scaled(duration, factor_);
  if (scaled.count() > 0) std::this_thread::sleep_for(scaled);
  // Negative for a factor above 1: Now() then lags behind real time by the extra waiting.
  const std::int64_t skipped = requested.count() - scaled.count();  // both in 0..max
  std::int64_t was = skippedNs_.load();
  while (!skippedNs_.compare_exchange_weak(was, SaturatingAdd(was, skipped))) {
  }
  if (skipped != 0) NotifyTimeMoved();
}

std::optional<std::chrono::nanoseconds> ScaledClock::RealTimeOf(
    std::chrono::milliseconds duration) {
  // Without waiting, Now() still moves at the real pace between the jumps: a wait ends after
  // its duration of real time at the latest, never at once.
  if (!(factor_ > 0)) return duration;
  return Scaled(duration, factor_);
}

std::chrono::steady_clock::time_point ManualClock::Now() {
  return std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs_.load()));
}

void ManualClock::SleepFor(std::chrono::milliseconds duration) {
  if (duration.count() <= 0) return;
  sleptMs_.fetch_add(duration.count());
  nowMs_.fetch_add(duration.count());
  NotifyTimeMoved();
}

void ManualClock::Advance(std::chrono::milliseconds duration) {
  nowMs_.fetch_add(duration.count());
  NotifyTimeMoved();
}

std::chrono::milliseconds ManualClock::Slept() const {
  return std::chrono::milliseconds(sleptMs_.load());
}

}  // namespace zentrova::util
