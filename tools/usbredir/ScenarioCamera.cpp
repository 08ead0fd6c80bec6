#include "tools/usbredir/ScenarioCamera.h"

#include "platform/virtual/ScenarioFile.h"

namespace zentrova::tools::usbredir {

using platform::virtualbus::DeviceKind;
using platform::virtualbus::Scenario;
using platform::virtualbus::ScenarioFile;
using platform::virtualbus::VirtualCamera;

struct ScenarioCamera::Impl {
  std::string path;
  std::string id;
  nlohmann::json document;  // the file as last read or written
  std::unique_ptr<VirtualCamera> camera;
  platform::virtualbus::FlashSync sync;  // where the camera and its entry were last in step
};

ScenarioCamera::ScenarioCamera() : impl_(std::make_unique<Impl>()) {}
ScenarioCamera::~ScenarioCamera() = default;

std::unique_ptr<ScenarioCamera> ScenarioCamera::Load(const std::string& path, const std::string& id,
                                                     std::string& error) {
  std::optional<Scenario> scenario = ScenarioFile::Read(path, error);
  if (!scenario) return nullptr;
  const platform::virtualbus::ScenarioDevice* chosen = nullptr;
  for (const auto& device : scenario->devices) {
    if (device.kind == DeviceKind::Camera && (id.empty() || device.id == id)) {
      chosen = &device;
      break;
    }
  }
  if (!chosen) {
    error =
        path + ": " + (id.empty() ? std::string("no camera") : "no camera with id '" + id + "'");
    return nullptr;
  }
  std::unique_ptr<ScenarioCamera> result(new ScenarioCamera());
  Impl& impl = *result->impl_;
  impl.path = path;
  impl.id = chosen->id;
  impl.camera = std::make_unique<VirtualCamera>(chosen->camera);
  impl.sync = {impl.camera->State(), chosen->camera};
  impl.document = std::move(scenario->document);
  return result;
}

const std::string& ScenarioCamera::Id() const { return impl_->id; }

VirtualCamera& ScenarioCamera::Camera() { return *impl_->camera; }

bool ScenarioCamera::Save(std::string& error) {
  // The bus's rule: only what this camera changed goes in, never over a newer state, and edits
  // made meanwhile by someone else survive.
  std::vector<platform::virtualbus::CameraFlash> flash = {
      {impl_->id, impl_->camera->State(), impl_->sync}};
  if (!ScenarioFile::WriteBack(impl_->path, flash, impl_->document, error)) return false;
  if (!flash[0].listed) {
    error = impl_->path + ": camera '" + impl_->id + "' vanished from the scenario";
    return false;
  }
  impl_->sync = std::move(flash[0].sync);
  return true;
}

}  // namespace zentrova::tools::usbredir
