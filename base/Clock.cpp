#include "base/Clock.h"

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

ClockSlot& Slot() {
  static ClockSlot slot;
  return slot;
}

// A copy per call keeps the clock alive while it is used, even if another thread replaces it.
std::shared_ptr<IClock> Current() {
  static const std::shared_ptr<IClock> real = std::make_shared<RealClock>();
  ClockSlot& slot = Slot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  return slot.installed ? slot.installed : real;
}

}  // namespace

void SleepFor(std::chrono::milliseconds duration) { Current()->SleepFor(duration); }

std::chrono::steady_clock::time_point Now() { return Current()->Now(); }

std::shared_ptr<IClock> SetClock(std::shared_ptr<IClock> clock) {
  ClockSlot& slot = Slot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  std::swap(slot.installed, clock);
  return clock;
}

std::chrono::steady_clock::time_point ScaledClock::Now() {
  return std::chrono::steady_clock::now() + std::chrono::nanoseconds(skippedNs_.load());
}

void ScaledClock::SleepFor(std::chrono::milliseconds duration) {
  if (duration.count() <= 0) return;
  const auto requested = std::chrono::duration_cast<std::chrono::nanoseconds>(duration);
  const auto scaled = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double, std::nano>(static_cast<double>(requested.count()) * factor_));
  if (scaled.count() > 0) std::this_thread::sleep_for(scaled);
  // Negative for a factor above 1: Now() then lags behind real time by the extra waiting.
  skippedNs_.fetch_add((requested - scaled).count());
}

std::chrono::steady_clock::time_point ManualClock::Now() {
  return std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs_.load()));
}

void ManualClock::SleepFor(std::chrono::milliseconds duration) {
  if (duration.count() <= 0) return;
  sleptMs_.fetch_add(duration.count());
  nowMs_.fetch_add(duration.count());
}

void ManualClock::Advance(std::chrono::milliseconds duration) { nowMs_.fetch_add(duration.count()); }

std::chrono::milliseconds ManualClock::Slept() const {
  return std::chrono::milliseconds(sleptMs_.load());
}

}  // namespace zentrova::util
