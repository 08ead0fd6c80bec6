#pragma once
// A thread-safe record of what the fakes were asked and what the controller logged, in order.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "core/ILogger.h"

namespace zentrova::fwupdate::testing {

class Journal {
 public:
  explicit Journal(std::shared_ptr<util::ManualClock> clock = nullptr) : clock_(std::move(clock)) {}

  void Add(std::string entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  // Adds the entry with the time slept on the manual clock so far, as " @<seconds>s".
  void AddTimed(const std::string& entry) {
    const auto slept = clock_ ? clock_->Slept() : std::chrono::milliseconds(0);
    const auto ms = slept.count();
    std::string when = std::to_string(ms / 1000);
    if (ms % 1000 != 0) when += "." + std::to_string(ms % 1000);
    Add(entry + " @" + when + "s");
  }
  std::vector<std::string> Entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }
  bool Contains(const std::string& entry) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& e : entries_) {
      if (e == entry) return true;
    }
    return false;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
  }

 private:
  std::shared_ptr<util::ManualClock> clock_;
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// Writes every log line into a journal as "<Level>: <message>".
class JournalLogProvider : public util::ILogProvider {
 public:
  explicit JournalLogProvider(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
  void Log(util::LogLevel level, const std::string& message) override {
    journal_->Add(LevelName(level) + ": " + message);
  }
  static std::string LevelName(util::LogLevel level) {
    switch (level) {
      case util::LogLevel::Error: return "Error";
      case util::LogLevel::Warning: return "Warning";
      case util::LogLevel::Info: return "Info";
      case util::LogLevel::Debug: return "Debug";
    }
    return "Level" + std::to_string(static_cast<int>(level));
  }

 private:
  std::shared_ptr<Journal> journal_;
};

}  // namespace zentrova::fwupdate::testing
