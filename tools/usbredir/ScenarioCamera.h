#pragma once
// One camera of a scenario file: the model built from its entry, and the write-back of the
// camera's flash into that entry.
#include <memory>
#include <string>

#include "platform/virtual/VirtualCamera.h"

namespace zentrova::tools::usbredir {

class ScenarioCamera {
 public:
  // The camera entry `id` of the scenario at `path` (the first camera when `id` is empty);
  // nullptr and one line in `error` naming the file and the fault.
  static std::unique_ptr<ScenarioCamera> Load(const std::string& path, const std::string& id,
                                              std::string& error);
  ~ScenarioCamera();
  ScenarioCamera(const ScenarioCamera&) = delete;
  ScenarioCamera& operator=(const ScenarioCamera&) = delete;

  const std::string& Id() const;
  platform::virtualbus::VirtualCamera& Camera();
  // Writes what the camera changed into its entry of the file, atomically, as the virtual bus
  // does (ScenarioFile::WriteBack); false, naming the file, when it cannot or the entry is gone.
  bool Save(std::string& error);

 private:
  ScenarioCamera();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zentrova::tools::usbredir
