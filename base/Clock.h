#pragma once
// Every wait of the updater goes through here, so tests can replace time itself.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace zentrova::util {

class IClock {
 public:
  virtual ~IClock() = default;
  virtual std::chrono::steady_clock::time_point Now() = 0;
  virtual void SleepFor(std::chrono::milliseconds duration) = 0;
  // The real time within which a wait of `duration` on this clock ends by itself; nothing when
  // only the sleeps of other threads make this clock's time pass (a manual clock). An event
  // wait ends at the earlier of this and Now() reaching its deadline.
  virtual std::optional<std::chrono::nanoseconds> RealTimeOf(std::chrono::milliseconds duration) {
    return duration;
  }
};

// The process-wide clock; the real steady clock until replaced.
void SleepFor(std::chrono::milliseconds duration);
std::chrono::steady_clock::time_point Now();
// Installs a clock and returns the previous one; nullptr restores the real clock.
std::shared_ptr<IClock> SetClock(std::shared_ptr<IClock> clock);

// Something one thread makes happen and another waits for, with a limit in the process clock's
// time: the waiter wakes at once when it is set, and otherwise once that clock has moved on by
// the limit (under a scaled or manual clock that includes what other threads' sleeps skipped),
// so a poll on it never spins at any time scale.
class Event {
 public:
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  // True when the event is set by the end of the wait.
  bool WaitFor(std::chrono::milliseconds duration);

 private:
  friend void NotifyTimeMoved();
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

// Wakes every Event waiting, to look at the clock again: the clocks whose time jumps call it
// after each jump.
void NotifyTimeMoved();

// Real time with every wait multiplied by a factor (0 = no waiting). Now() runs ahead of real
// time by what the shortened waits skipped, so a deadline taken from Now() still passes after the
// same number of waits. The arithmetic saturates: a huge factor or wait means the longest wait
// there is, never one that wrapped round.
class ScaledClock : public IClock {
 public:
  // A factor below 0 or not a number counts as 0.
  explicit ScaledClock(double factor) : factor_(factor > 0 ? factor : 0) {}
  std::chrono::steady_clock::time_point Now() override;
  void SleepFor(std::chrono::milliseconds duration) override;
  std::optional<std::chrono::nanoseconds> RealTimeOf(std::chrono::milliseconds duration) override;
  // The real wait that `duration` becomes under `factor`, at most nanoseconds::max().
  static std::chrono::nanoseconds Scaled(std::chrono::milliseconds duration, double factor);

 private:
  double factor_;
  std::atomic<std::int64_t> skippedNs_{0};
};

// Time that moves only when somebody sleeps: a sleep returns at once and advances the clock.
class ManualClock : public IClock {
 public:
  std::chrono::steady_clock::time_point Now() override;
  void SleepFor(std::chrono::milliseconds duration) override;
  std::optional<std::chrono::nanoseconds> RealTimeOf(std::chrono::milliseconds) override {
    return std::nullopt;
  }
  void Advance(std::chrono::milliseconds duration);
  // Total time slept through this clock.
  std::chrono::milliseconds Slept() const;

 private:
  std::atomic<std::int64_t> nowMs_{0};
  std::atomic<std::int64_t> sleptMs_{0};
};

// Installs a clock for the lifetime of the object (tests).
class ScopedClock {
 public:
  explicit ScopedClock(std::shared_ptr<IClock> clock) : previous_(SetClock(std::move(clock))) {}
  ~ScopedClock() { SetClock(previous_); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  std::shared_ptr<IClock> previous_;
};

}  // namespace zentrova::util
