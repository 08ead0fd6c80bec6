#include "tools/usbredir/ScenarioCamera.h"

#include <nlohmann/json.hpp>

#include "platform/virtual/Scenario.h"

namespace zentrova::tools::usbredir {

using platform::virtualbus::DeviceKind;
using platform::virtualbus::Scenario;
using platform::virtualbus::VirtualCamera;

namespace {

// The entry with this id in a scenario document's device list.
nlohmann::json* FindEntry(nlohmann::json& document, const std::string& id) {
  auto devices = document.find("devices");
  if (devices == document.end() || !devices->is_array()) return nullptr;
  for (auto& entry : *devices) {
    auto entryId = entry.find("id");
    if (entryId != entry.end() && entryId->is_string() && *entryId == id) return &entry;
  }
  return nullptr;
}

}  // namespace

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
  impl.document = std::move(scenario->document);
  const nlohmann::json* entry = FindEntry(impl.document, impl.id);
  std::string entryError;
  if (entry) impl.camera = VirtualCamera::FromScenarioEntry(*entry, entryError);
  if (!impl.camera) {
    error = path + ": camera '" + impl.id + "': " + (entry ? entryError : "entry not found");
    return nullptr;
  }
  return result;
}

const std::string& ScenarioCamera::Id() const { return impl_->id; }

VirtualCamera& ScenarioCamera::Camera() { return *impl_->camera; }

bool ScenarioCamera::Save(std::string& error) {
  // Start from the file as it is now, so edits made meanwhile by someone else survive; fall
  // back to what we read when it no longer parses (we still own this camera's entry).
  std::string readError;
  if (std::optional<Scenario> current = Scenario::Read(impl_->path, readError)) {
    if (FindEntry(current->document, impl_->id)) impl_->document = std::move(current->document);
  }
  nlohmann::json* entry = FindEntry(impl_->document, impl_->id);
  if (!entry) {
    error = impl_->path + ": camera '" + impl_->id + "' vanished from the scenario";
    return false;
  }
  impl_->camera->WriteState(*entry);
  return Scenario::WriteAtomically(impl_->path, impl_->document.dump(2) + "\n", error);
}

}  // namespace zentrova::tools::usbredir
