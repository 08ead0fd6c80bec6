#pragma once
// The one JSON document that --json puts on standard output: the camera, its tasks, the
// outcome of an update or the update history, the run's result and exit status, and the error
// that stopped the program. docs/json-output.md describes it; docs/json-output.schema.json
// holds it to its format version.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "app/CameraFacts.h"
#include "app/RunRecorder.h"
#include "app/UpdateHistory.h"

namespace zentrova::fwupdate::clifrontend {

// The stable names of the errors that stop the program.
namespace json_error {
inline constexpr const char* kUnusableBundle = "unusable_bundle";
inline constexpr const char* kUsbHostUnavailable = "usb_host_unavailable";
inline constexpr const char* kInitializationFailed = "initialization_failed";
inline constexpr const char* kNoCamera = "no_camera";
inline constexpr const char* kTwoCameras = "two_cameras";
inline constexpr const char* kCameraBusy = "camera_busy";
inline constexpr const char* kCameraLockUnusable = "camera_lock_unusable";
inline constexpr const char* kOnBattery = "on_battery";
inline constexpr const char* kCannotStart = "cannot_start";
inline constexpr const char* kNothingToDo = "nothing_to_do";
inline constexpr const char* kUpdateFailed = "update_failed";
inline constexpr const char* kStopped = "stopped_on_request";
inline constexpr const char* kHistoryUnavailable = "history_unavailable";
// A replayed recording ($ZOVA_REPLAY) and the run parted ways.
inline constexpr const char* kReplayMismatch = "replay_mismatch";
}  // namespace json_error

class JsonReport {
 public:
  static constexpr int kFormatVersion = 1;
  enum class Command { VersionInfo, SilentUpdate, History };
  // --history wins over --versioninfo, which wins over --silentupdate.
  static Command CommandOf(bool history, bool versionInfo);

  explicit JsonReport(Command command);

  void SetProgram(const std::string& shortVersion, const std::string& bundleVersion);
  void SetCamera(const std::optional<app::CameraFacts>& camera);
  // One task of the listing; `verdict` is nullopt when device or image is unknown.
  void AddTask(const IUpdateTask& task, const DeviceInfo& device, const ImageInfo& image,
               std::optional<VersionRelation> verdict, bool enabled);
  // After an update: every task gets a result, those of the run theirs, the others not_enabled.
  void SetOutcomes(const std::vector<app::TaskOutcome>& outcomes);
  void SetHistory(const std::vector<app::HistoryRow>& rows);
  // The first error set stays: it is what stopped the program.
  void SetError(const std::string& code, const std::string& message);
  bool HasError() const { return !document_["error"].is_null(); }
  // The run's result from what is known and the exit status.
  void Finish(int exitStatus);

  const nlohmann::json& Document() const { return document_; }

 private:
  Command command_;
  nlohmann::json document_;
};

// The document and a line feed to standard output in one piece; false when it could not all
// be written (a closed or full output).
bool WriteJsonDocument(const nlohmann::json& document);

}  // namespace zentrova::fwupdate::clifrontend
