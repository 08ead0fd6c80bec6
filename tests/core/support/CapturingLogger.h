#pragma once
// A logger that keeps every line it is given, for tests to read back; it also hands out sinks
// for a real logger that keep their lines in the same record, tagged with the sink's name.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/ILogger.h"

namespace zentrova::testing {

struct LogLine {
  LogLine(util::LogLevel lineLevel, std::string lineText, std::string lineSink = {})
      : level(lineLevel), text(std::move(lineText)), sink(std::move(lineSink)) {}

  util::LogLevel level;
  std::string text;
  std::string sink;  // empty for a line logged to the CapturingLogger itself
  friend bool operator==(const LogLine&, const LogLine&) = default;
};

std::ostream& operator<<(std::ostream& out, const LogLine& line);

class CapturingLogger : public util::ILogger {
 public:
  void AddLogProvider(std::shared_ptr<util::ILogProvider>) override {}
  void RemoveLogProvider(std::shared_ptr<util::ILogProvider>) override {}
  void SetMaximumDetail(util::LogLevel) override {}
  void Log(util::LogLevel level, std::string message) override;

  // A log provider whose lines go into this record under `name`. It may outlive the logger
  // only if it is not called any more.
  std::shared_ptr<util::ILogProvider> Sink(std::string name);

  // Called with every line as it comes, on the logging thread (outside the record's lock).
  void OnLine(std::function<void(const LogLine&)> observer);

  std::vector<LogLine> Lines() const;
  std::size_t Count(util::LogLevel level, const std::string& text) const;
  bool Has(util::LogLevel level, const std::string& text) const;
  // The texts of the lines at `level`, in order.
  std::vector<std::string> At(util::LogLevel level) const;
  void Clear();

 private:
  void Add(LogLine line);

  mutable std::mutex mutex_;
  std::function<void(const LogLine&)> observer_;
  std::vector<LogLine> lines_;
};

}  // namespace zentrova::testing
