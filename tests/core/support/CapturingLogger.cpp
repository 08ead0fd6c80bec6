/*
 * Collects lines logged directly and lines arriving through named sinks in one vector guarded by a
 * mutex. Both paths end in Add, which tells the observer first and stores the line afterwards.
 * Count, Has and At work on the copy that Lines takes, so they search without holding the lock.
 */
#include "tests/core/support/CapturingLogger.h"

#include <algorithm>
#include <functional>

namespace zentrova::testing {

namespace {

class CapturingSink : public util::ILogProvider {
 public:
  CapturingSink(std::string name, std::function<void(LogLine)> add)
      : name_(std::move(name)), add_(std::move(add)) {}
  void Log(util::LogLevel level, const std::string& message) override {
    add_({level, message, name_});
  }

 private:
  std::string name_;
  std::function<void(LogLine)> add_;
};

}  // namespace

std::ostream& operator<<(std::ostream& out, const LogLine& line) {
  if (!line.sink.empty()) out << line.sink << ":";
  // The level prints as its number: level 2 with text "x" from sink "usb" gives "usb:2:x", and
  // without a sink "2:x".
  return out << static_cast<int>(line.level) << ":" << line.text;
}

void CapturingLogger::Log(util::LogLevel level, std::string message) {
  Add({level, std::move(message), {}});
}

std::shared_ptr<util::ILogProvider> CapturingLogger::Sink(std::string name) {
  return std::make_shared<CapturingSink>(std::move(name),
                                         [this](LogLine line) { Add(std::move(line)); });
}

std::vector<LogLine> CapturingLogger::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::size_t CapturingLogger::Count(util::LogLevel level, const std::string& text) const {
  const std::vector<LogLine> lines = Lines();
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(),
                    [&](const LogLine& line) { return line.level == level && line.text == text; }));
}

bool CapturingLogger::Has(util::LogLevel level, const std::string& text) const {
  return Count(level, text) > 0;
}

std::vector<std::string> CapturingLogger::At(util::LogLevel level) const {
  std::vector<std::string> texts;
  for (const LogLine& line : Lines()) {
    if (line.level == level) texts.push_back(line.text);
  }
  return texts;
}

void CapturingLogger::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

void CapturingLogger::OnLine(std::function<void(const LogLine&)> observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observer_ = std::move(observer);
}

void CapturingLogger::Add(LogLine line) {
  // The observer is copied under the lock and called after its release, so it may itself call
  // Lines, Log or OnLine without deadlocking. While it runs, its line is not yet in the record.
  // With several logging threads, the stored order can differ from the order of the observer
  // calls.
  std::function<void(const LogLine&)> observer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    observer = observer_;
  }
  if (observer) observer(line);
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(std::move(line));
}

}  // namespace zentrova::testing
