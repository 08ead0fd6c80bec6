/*
 * Sends the process's sleeps and time reads to the installed clock, or to the real steady clock
 * when there is none. The free functions look the clock up on each call, so a swap by SetClock
 * takes effect from the next call on. ScaledClock really waits and keeps the difference to the
 * requested time as an offset for Now(), while ManualClock only moves counters.
 */
#include "base/Clock.h"

#include <limits>
#include <mutex>
#include <thread>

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

}  // namespace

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
  // A failed exchange reloads `was`, so the saturated sum is worked out afresh; a plain fetch_add
  // would wrap. 100 ms at factor 0.25 adds 75 ms here.
  while (!skippedNs_.compare_exchange_weak(was, SaturatingAdd(was, skipped))) {
  }
}

std::chrono::steady_clock::time_point ManualClock::Now() {
  return std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs_.load()));
}

void ManualClock::SleepFor(std::chrono::milliseconds duration) {
  if (duration.count() <= 0) return;
  sleptMs_.fetch_add(duration.count());
  nowMs_.fetch_add(duration.count());
}

// Moves time without touching sleptMs_, so Slept() is unchanged.
void ManualClock::Advance(std::chrono::milliseconds duration) { nowMs_.fetch_add(duration.count()); }

std::chrono::milliseconds ManualClock::Slept() const {
  return std::chrono::milliseconds(sleptMs_.load());
}

}  // namespace zentrova::util
