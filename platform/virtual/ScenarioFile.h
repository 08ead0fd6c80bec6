#pragma once
// A scenario file on disk, the virtual cameras' flash: read, replaced atomically, and written
// back under a lock that every write-back takes, merging what the cameras changed with what
// others wrote meanwhile.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/virtual/CameraState.h"
#include "platform/virtual/Scenario.h"

namespace zentrova::platform::virtualbus {

// Where a camera and its "devices" entry of FILE were last in step: the camera's state and the
// entry's, as of the load or the last write-back.
struct FlashSync {
  CameraState camera;
  CameraState file;
};

// The flash of one camera to write back into its "devices" entry.
struct CameraFlash {
  std::string id;
  CameraState state;    // what the camera holds now
  FlashSync sync;       // advanced by a write-back that succeeds
  bool listed = false;  // set by the write-back: FILE (or the document) has an entry for it
};

class ScenarioFile {
 public:
  ScenarioFile() = delete;

  // Reads FILE. nullopt and one line in `error` ("FILE: fault") when it cannot be used.
  static std::optional<Scenario> Read(const std::string& path, std::string& error);
  // Puts into `entry` (a camera's entry of FILE as it is now) the fields the camera changed since
  // `sync`: "video", "ble", "eepromBytes" and "lastDownload". A field that FILE changed since
  // `sync` (another process wrote a newer state) stays as FILE has it, and so does every field
  // the camera did not change. Returns where the camera and the entry are in step afterwards.
  static FlashSync MergeCamera(const CameraState& state, const FlashSync& sync,
                               nlohmann::json& entry);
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
};

}  // namespace zentrova::platform::virtualbus
