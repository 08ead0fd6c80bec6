#pragma once
// The camera as a report names it: the device the tasks read, where it sits on the bus, the
// version of each component and the system version that the bundle's version map gives them.
#include <map>
#include <optional>
#include <string>

#include "core/IUpdateController.h"

namespace zentrova::fwupdate::app {

struct CameraFacts {
  std::string name;
  std::string serial;
  std::string location;  // the USB location id as 0x%08x; empty when the bus does not show it
  std::map<std::string, std::string> versions;     // task id -> the device's version
  std::optional<std::string> systemVersion;        // of the device's versions
  std::optional<std::string> targetSystemVersion;  // of the images' versions
  bool multipleCameras = false;
};

// The camera the tasks of `controller` read; nullopt when none of them sees one.
std::optional<CameraFacts> DescribeCamera(const IUpdateController& controller);

}  // namespace zentrova::fwupdate::app
