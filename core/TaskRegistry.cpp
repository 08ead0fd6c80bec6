#include "core/TaskRegistry.h"

#include <utility>

namespace zentrova::fwupdate {

TaskRegistry& TaskRegistry::Main() {
  static TaskRegistry registry;
  return registry;
}

bool TaskRegistry::Register(TaskDescription description) {
  if (description.id.empty() || Find(description.id) != nullptr) return false;
  for (const auto& [code, key] : description.errorCodes) {
    if (ErrorCodeKey(code)) return false;
  }
  tasks_.push_back(std::move(description));
  return true;
}

const TaskDescription* TaskRegistry::Find(const std::string& id) const {
  for (const TaskDescription& task : tasks_) {
    if (task.id == id) return &task;
  }
  return nullptr;
}

std::optional<std::string> TaskRegistry::ErrorCodeKey(int code) const {
  for (const TaskDescription& task : tasks_) {
    for (const auto& [owned, key] : task.errorCodes) {
      if (owned == code) return key;
    }
  }
  return std::nullopt;
}

}  // namespace zentrova::fwupdate
