#pragma once
// A virtual bus's scenario file: read, checked and written back (atomically). The only code that
// reads or writes its JSON.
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

// The flash of one camera to write back into its "devices" entry.
struct CameraFlash {
  std::string id;
  CameraState state;
};

// Location ids are built as macOS builds them: the bus number in the top byte, then one nibble
// per port, root port first.
constexpr std::uint8_t kVirtualBusNumber = 0x14;

class Scenario {
 public:
  // Reads FILE. nullopt and one line in `error` ("FILE: fault") when it cannot be used.
  static std::optional<Scenario> Read(const std::string& path, std::string& error);
  // The same from text; `name` stands for the file in messages.
  static std::optional<Scenario> Parse(const std::string& text, const std::string& name,
                                       std::string& error);
  // One "devices" entry, without the checks that need the other entries (parent, uniqueness,
  // location). `error` names the entry and the fault.
  static bool ParseDevice(const nlohmann::json& entry, ScenarioDevice& device, std::string& error);
  // The same from JSON text; `error` also says when the text is not JSON.
  static bool ParseDeviceText(const std::string& text, ScenarioDevice& device, std::string& error);
  // A "devices" entry of kind camera (the kind may be left out).
  static bool ParseCamera(const nlohmann::json& entry, CameraState& state, std::string& error);
  // Writes a camera's flash into its entry: "video", "ble" and "eepromBytes" when the entry has
  // the field already or describes something else, and "lastDownload" after a download. Other
  // fields stay.
  static void WriteCamera(const CameraState& state, nlohmann::json& entry);
  // The location a device gets at `port` (1-15) below a parent at `parentLocation`, or on a root
  // port when there is none; nullopt when the port or the depth does not fit.
  static std::optional<std::uint32_t> DerivedLocation(std::optional<std::uint32_t> parentLocation,
                                                      int port);

  // Replaces FILE by `text` through a temporary file in the same folder and a rename, so a
  // reader sees the old file or the new one, never a part.
  static bool WriteAtomically(const std::string& path, const std::string& text, std::string& error);

  // Writes the flash of `cameras` into their entries of FILE, atomically. It starts from FILE as
  // it is now, so fields written by others stay; from `document` (the file as last read or
  // written) when FILE is not a JSON object with a device list, as when it is caught half edited.
  // A camera without an entry is left out. `document` becomes the document built.
  static bool WriteBack(const std::string& path, const std::vector<CameraFlash>& cameras,
                        nlohmann::json& document, std::string& error);
  // The same for one camera that owns its entry: FILE as it is now only when it reads as a
  // scenario that still lists the camera, else `document`; false when neither lists it.
  static bool WriteBackCamera(const std::string& path, const CameraFlash& camera,
                              nlohmann::json& document, std::string& error);

  double timeScale = 1;
  std::vector<PowerSource> powerSources;
  std::vector<ScenarioDevice> devices;  // locationId always set; parents are hubs of this list
  nlohmann::json document;              // the file as read, for write-back
};

}  // namespace zentrova::platform::virtualbus
