#pragma once
// The camera tasks this build has, as they described themselves, in the order they run. The
// backend registers them (backend/CameraTasks.h) before anything reads the registry.
#include <optional>
#include <string>
#include <vector>

#include "core/TaskDescription.h"

namespace zentrova::fwupdate {

class TaskRegistry {
 public:
  TaskRegistry() = default;
  TaskRegistry(const TaskRegistry&) = delete;
  TaskRegistry& operator=(const TaskRegistry&) = delete;

  // The process's registry. Filled once, under the backend's once-only registration, then read.
  static TaskRegistry& Main();

  // False, registering nothing, for an empty or known id or an error code another task owns.
  bool Register(TaskDescription description);

  const std::vector<TaskDescription>& All() const { return tasks_; }
  // Nothing for an id no task registered.
  const TaskDescription* Find(const std::string& id) const;
  // The key of an error code a task owns.
  std::optional<std::string> ErrorCodeKey(int code) const;

 private:
  std::vector<TaskDescription> tasks_;
};

}  // namespace zentrova::fwupdate
