#include "tools/usbredir/ScenarioCamera.h"

#include "platform/virtual/Scenario.h"

namespace zentrova::tools::usbredir {

using platform::virtualbus::DeviceKind;
using platform::virtualbus::Scenario;
using platform::virtualbus::VirtualCamera;

struct ScenarioCamera::Impl {
  std::string path;
  std::string id;
  nlohmann::json document;  // the file as last read or written
  std::unique_ptr<VirtualCamera> camera;
};

ScenarioCamera::ScenarioCamera() : impl_(std::make_unique<Impl>()) {}
ScenarioCamera::~ScenarioCamera() = default;

std::unique_ptr<ScenarioCamera> ScenarioCamera::Load(const std::string& path,
                                                     const std::string& id, std::string& error) {
  std::optional<Scenario> scenario = Scenario::Read(path, error);
  if (!scenario) return nullptr;
  const platform::virtualbus::ScenarioDevice* chosen = nullptr;
  for (const auto& device : scenario->devices) {
    if (device.kind == DeviceKind::Camera && (id.empty() || device.id == id)) {
      chosen = &device;
      break;
    }
  }
  if (!chosen) {
    error = path + ": " + (id.empty() ? std::string("no camera") : "no camera with id '" + id + "'");
    return nullptr;
  }
  std::unique_ptr<ScenarioCamera> result(new ScenarioCamera());
  Impl& impl = *result->impl_;
  impl.path = path;
  impl.id = chosen->id;
  impl.camera = std::make_unique<VirtualCamera>(chosen->camera);
  impl.document = std::move(scenario->document);
  return result;
}

const std::string& ScenarioCamera::Id() const { return impl_->id; }

VirtualCamera& ScenarioCamera::Camera() { return *impl_->camera; }

bool ScenarioCamera::Save(std::string& error) {
  // Edits made meanwhile by someone else survive; when the file no longer reads as a scenario
  // with this camera, what we read stands in for it (we still own this camera's entry).
  return Scenario::WriteBackCamera(impl_->path, {impl_->id, impl_->camera->State()},
                                   impl_->document, error);
}

}  // namespace zentrova::tools::usbredir
