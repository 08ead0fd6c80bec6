#pragma once
// Value types shared by update tasks, the controller and the front ends.
#include <cstdint>
#include <string>

namespace zentrova::fwupdate {

struct DeviceInfo {
  bool valid = false;
  bool multipleDevices = false;
  std::string name;
  std::string version;
  std::int64_t extraNumber = 0;
  std::int32_t extraCode = 0;
  std::string extraText1;
  std::string extraText2;
  // The device's "USB Serial Number" (empty when it has none): names the camera in the
  // per-camera lock and the journal of an interrupted task.
  std::string serial;
};

struct ImageInfo {
  bool valid = false;
  std::string name;
  std::string version;
  std::string extraText1;
  std::string extraText2;
};

enum class VersionRelation : int { Undetermined = 0, Newer = 1, Same = 2, Older = 3 };

// The console listing's text for a verdict; throws std::logic_error("Unknown enum value")
// for a value outside the enumeration.
std::string VersionRelationText(VersionRelation relation);

enum class TaskPropertyId : int {
  DryRunMode = 1,
  StressMode = 2,
  PowerCycleMiracast = 3,
  BundlePath = 4
};

struct TaskPropertyValue {
  bool flag = false;
  std::string text;
};

}  // namespace zentrova::fwupdate
