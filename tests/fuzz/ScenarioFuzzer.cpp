// Feeds arbitrary text to the scenario reader: it refuses the text in one line naming the file,
// or reads it within its bounds; the nesting pre-scan finds exactly the depth the parser saw;
// what the write-back prints reads back as the same scenario; and what it merges into a camera's
// entry reads back as the camera's new state, and merging again changes nothing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/virtual/JsonNesting.h"
#include "platform/virtual/ScenarioFile.h"
#include "tests/fuzz/FuzzCheck.h"

using zentrova::fuzz::Check;
using namespace zentrova::platform::virtualbus;

namespace {

// The depth of a parsed document, walked without recursion.
std::size_t Depth(const nlohmann::json& document) {
  std::size_t deepest = 0;
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending = {{&document, 0}};
  while (!pending.empty()) {
    const auto [value, above] = pending.back();
    pending.pop_back();
    if (!value->is_structured()) continue;
    deepest = std::max(deepest, above + 1);
    for (const auto& inner : *value) pending.emplace_back(&inner, above + 1);
  }
  return deepest;
}

nlohmann::json* EntryOf(nlohmann::json& document, const std::string& id) {
  for (auto& entry : document["devices"]) {
    if (entry.is_object() && entry.contains("id") && entry["id"] == id) return &entry;
  }
  return nullptr;
}

void CheckMerge(nlohmann::json& document, const ScenarioDevice& device) {
  nlohmann::json* entry = EntryOf(document, device.id);
  Check(entry != nullptr);
  CameraState now = device.camera;
  now.video.build ^= 1;
  now.ble.minor ^= 1;
  now.eeprom.at(0) ^= 0xFF;
  const FlashSync after = ScenarioFile::MergeCamera(now, {device.camera, device.camera}, *entry);
  CameraState read;
  std::string error;
  Check(Scenario::ParseCamera(*entry, read, error));
  Check(read.video == now.video && read.ble == now.ble && read.eeprom == now.eeprom);
  Check(after.file.video == now.video && after.camera.eeprom == now.eeprom);
  const nlohmann::json merged = *entry;
  ScenarioFile::MergeCamera(now, after, *entry);
  Check(*entry == merged);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::size_t depth = JsonNestingDepth(text, kMaxScenarioNesting);
  std::string error;
  std::optional<Scenario> scenario = Scenario::Parse(text, "fuzz.json", error);
  if (!scenario) {
    Check(error.rfind("fuzz.json: ", 0) == 0);
    Check(error.find('\n') == std::string::npos);
    // Too deep a text never reaches the parser: one of the checks before it refuses it.
    if (depth > kMaxScenarioNesting) {
      Check(error == "fuzz.json: nested more than 64 levels deep" ||
            error.rfind("fuzz.json: not valid JSON (a NUL byte at offset ", 0) == 0);
    }
    return 0;
  }
  Check(Depth(scenario->document) == depth);
  Check(depth <= kMaxScenarioNesting);
  Check(scenario->timeScale >= 0 && scenario->timeScale <= kMaxTimeScale);
  for (const ScenarioDevice& device : scenario->devices) Check(device.locationId.has_value());

  // As the write-back prints it.
  const std::string printed = scenario->document.dump(2) + "\n";
  std::optional<Scenario> again = Scenario::Parse(printed, "fuzz.json", error);
  Check(again.has_value());
  Check(again->document == scenario->document);
  Check(again->devices.size() == scenario->devices.size());
  for (std::size_t i = 0; i < again->devices.size(); ++i) {
    const ScenarioDevice& was = scenario->devices[i];
    const ScenarioDevice& is = again->devices[i];
    Check(is.id == was.id && is.locationId == was.locationId && is.kind == was.kind);
    Check(is.camera.video == was.camera.video && is.camera.eeprom == was.camera.eeprom);
  }

  nlohmann::json document = scenario->document;
  for (const ScenarioDevice& device : scenario->devices) {
    if (device.kind == DeviceKind::Camera) CheckMerge(document, device);
  }
  return 0;
}
