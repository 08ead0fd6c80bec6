#pragma once
// What a camera task says about itself, once, for the parts of the system that list the tasks:
// the controller's progress bars, the image providers, the window's device line and version
// key, the error texts and the sample images.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::fwupdate {

// Where a task's version goes in the window's version-map key.
enum class VersionKeyPart { kNone, kCamera };

// One extension-unit control a task uses.
struct TaskExtensionControl {
  std::string unitGuid;  // lower-case 8-4-4-4-12 text
  std::uint8_t selector = 0;
  std::string name;
};

struct TaskDescription {
  std::string id;           // the task's GetId, e.g. "video"
  std::string displayName;  // the task's GetName, e.g. "Update video device"
  std::string imageName;    // its bundle image: imageName + ".bin"
  // The version an image of this task holds; nothing when it holds none that reads.
  std::function<std::optional<std::string>(std::span<const unsigned char>)> readImageVersion;
  // Tasks of one group share the current-operation bar: it shows their mean progress.
  std::string progressGroup;
  // The error codes this task sets that have a text, with their IDS_... keys.
  std::vector<std::pair<int, std::string>> errorCodes;
  VersionKeyPart versionKeyPart = VersionKeyPart::kNone;
  // The device line shows this task's device name and version.
  bool namesDeviceLine = false;
  std::vector<TaskExtensionControl> extensionUnits;
};

}  // namespace zentrova::fwupdate
