#pragma once
// A virtual bus's scenario file: read, checked and written back (atomically). The only code that
// reads or writes its JSON.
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

// Where a camera and its "devices" entry of FILE were last in step: the camera's state and the
// entry's, as of the load or the last write-back.
struct FlashSync {
  CameraState camera;
  CameraState file;
};

// The flash of one camera to write back into its "devices" entry.
struct CameraFlash {
  std::string id;
  CameraState state;  // what the camera holds now
  FlashSync sync;     // advanced by a write-back that succeeds
  bool listed = false;  // set by the write-back: FILE (or the document) has an entry for it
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
  // Puts into `entry` (a camera's entry of FILE as it is now) the fields the camera changed since
  // `sync`: "video", "ble", "eepromBytes" and "lastDownload". A field that FILE changed since
  // `sync` (another process wrote a newer state) stays as FILE has it, and so does every field
  // the camera did not change. Returns where the camera and the entry are in step afterwards.
  static FlashSync MergeCamera(const CameraState& state, const FlashSync& sync,
                               nlohmann::json& entry);
  // The location a device gets at `port` (1-15) below a parent at `parentLocation`, or on a root
  // port when there is none; nullopt when the port or the depth does not fit.
  static std::optional<std::uint32_t> DerivedLocation(std::optional<std::uint32_t> parentLocation,
                                                      int port);

  // Replaces FILE by `text` through a temporary file in the same folder and a rename, so a
  // reader sees the old file or the new one, never a part.
  static bool WriteAtomically(const std::string& path, const std::string& text, std::string& error);

  // Merges the flash of `cameras` into their entries of FILE and replaces FILE atomically, under
  // an exclusive lock of FILE that every write-back takes, so that two processes' changes never
  // overwrite each other. It starts from FILE as it is now when it reads as a scenario, so that
  // fields written by others stay; from `document` (the file as last read or written) when it
  // does not, as when it is caught half edited. A camera without an entry is left out (`listed`
  // stays false). FILE is left as it is when no camera changed anything in it. On success every
  // listed camera's `sync` advances and `document` becomes the document written; on failure
  // nothing changes and `error` names FILE and the reason.
  static bool WriteBack(const std::string& path, std::vector<CameraFlash>& cameras,
                        nlohmann::json& document, std::string& error);

  double timeScale = 1;
  std::vector<PowerSource> powerSources;
  std::vector<ScenarioDevice> devices;  // locationId always set; parents are hubs of this list
  nlohmann::json document;              // the file as read, for write-back
};

}  // namespace zentrova::platform::virtualbus
