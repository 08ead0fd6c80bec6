#pragma once
// A virtual bus's scenario: the schema of its JSON, read and checked (ScenarioFile reads and
// writes the file). With ScenarioFile the only code that reads or writes that JSON.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/UsbHost.h"
#include "platform/virtual/CameraState.h"

namespace zentrova::platform::virtualbus {

enum class DeviceKind { Camera, Hub, Device };

struct ScenarioDevice {
  std::string id;
  DeviceKind kind = DeviceKind::Camera;
  std::optional<std::string> parent;        // id of a hub entry
  std::optional<std::uint32_t> locationId;  // as written; Scenario fills the derived one
  // USB identity for every kind (vendorId, productId, bcdDevice, serial, productName); the
  // rest only for cameras.
  CameraState camera;
};

// What a scenario may be: larger or deeper files are refused before the JSON parser sees them
// (it and the printer recurse, and the write-back prints the document again).
constexpr std::size_t kMaxScenarioBytes = 16 * 1024 * 1024;
constexpr std::size_t kMaxScenarioNesting = 64;
// "timeScale" beyond this would make the updater's waits last for days.
constexpr double kMaxTimeScale = 100;

// Location ids are built as on a real host: the bus number in the top byte, then one nibble
// per port, root port first.
constexpr std::uint8_t kVirtualBusNumber = 0x14;

class Scenario {
 public:
  // A scenario from its text; `name` stands for the file in messages.
  static std::optional<Scenario> Parse(const std::string& text, const std::string& name,
                                       std::string& error);
  // One "devices" entry, without the checks that need the other entries (parent, uniqueness,
  // location). `error` names the entry and the fault.
  static bool ParseDevice(const nlohmann::json& entry, ScenarioDevice& device, std::string& error);
  // The same from JSON text; `error` also says when the text is not JSON.
  static bool ParseDeviceText(const std::string& text, ScenarioDevice& device, std::string& error);
  // A "devices" entry of kind camera (the kind may be left out).
  static bool ParseCamera(const nlohmann::json& entry, CameraState& state, std::string& error);
  // The location a device gets at `port` (1-15) below a parent at `parentLocation`, or on a root
  // port when there is none; nullopt when the port or the depth does not fit.
  static std::optional<std::uint32_t> DerivedLocation(std::optional<std::uint32_t> parentLocation,
                                                      int port);

  double timeScale = 1;
  std::vector<PowerSource> powerSources;
  std::vector<ScenarioDevice> devices;  // locationId always set; parents are hubs of this list
  nlohmann::json document;              // the file as read, for write-back
};

}  // namespace zentrova::platform::virtualbus
