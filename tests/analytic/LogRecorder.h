/*
 * Sink hands out a callback that appends each level and message to one list, in call order, and
 * Messages filters that list without reordering it.
 */
#pragma once
// Collects the lines the upload logs, for the tests to read back.
#include <string>
#include <utility>
#include <vector>

#include "analytic/UploadLog.h"

namespace zentrova::testing {

class LogRecorder {
 public:
  // The callback keeps a bare pointer to this recorder, so the recorder must outlive it and must
  // not be moved.
  analytic::UploadLog Sink() {
    return [this](analytic::UploadLogLevel level, const std::string& message) {
      lines_.emplace_back(level, message);
    };
  }
  std::vector<std::string> Messages(analytic::UploadLogLevel level) const {
    std::vector<std::string> messages;
    for (const auto& [lineLevel, message] : lines_) {
      if (lineLevel == level) messages.push_back(message);
    }
    return messages;
  }
  const std::vector<std::pair<analytic::UploadLogLevel, std::string>>& Lines() const {
    return lines_;
  }

 private:
  std::vector<std::pair<analytic::UploadLogLevel, std::string>> lines_;
};

}  // namespace zentrova::testing
