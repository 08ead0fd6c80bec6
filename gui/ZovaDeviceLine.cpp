/*
 * Fills the line that names the camera and shows its current and target versions. updateUI has the
 * implementation read its tasks again, writes the component versions of the tasks that name the
 * line, then tries to replace them with system versions. That last step joins the product id and
 * the component versions into a key and looks it up in versionMap_, so readVersionMap has to
 * succeed first; without it the component versions stay.
 */
#include "gui/ZovaDeviceLine.h"

#include <vector>

#include "app/UpdateRun.h"
#include "backend/CameraTasks.h"
#include "gui/ZovaGenUtil.h"
#include "gui/ZovaImpl.h"
#include "gui/ZovaWindowText.h"
#include "platform/Bundle.h"

namespace zentrova::fwupdate::gui {

namespace {

constexpr ZovaColor kWhite = ZovaColor::kDefaultTitleTextColor;

std::string Text(const std::string& key) { return ZovaWindowText::Localized(key); }

std::string Member(const StringDictionary& dictionary, const std::string& key) {
  const auto it = dictionary.find(key);
  return it == dictionary.end() ? std::string() : it->second;
}

}  // namespace

// A log file problem comes first, because the window then sets up no tasks and a missing camera
// would tell nothing. Next comes a camera that is held elsewhere, the last in the list if there
// are several.
std::string ZovaDeviceLine::deviceNotFoundText(const ZovaImpl* implementation) {
  if (implementation != nullptr && !implementation->logFileProblem().empty()) {
    return implementation->logFileProblem() + ".";
  }
  const std::vector<platform::CameraRefusal> busy = app::UpdateRun::BusyCameras();
  if (busy.empty()) return Text("IDS_DEVICE_NOT_FOUND");
  return app::UpdateRun::BusyCameraText(busy.back()) + ".";
}

// Uses the infos from the last GetTaskInfos and does not read the tasks again. Invalid infos get
// no entry, so a missing id means that the part or image was not found.
ZovaVersionMaps ZovaDeviceLine::CurrentVersionMaps(const ZovaImpl* implementation) {
  ZovaVersionMaps maps;
  if (implementation == nullptr) return maps;
  for (const auto& [id, info] : implementation->taskInfos()) {
    if (info.device.valid) maps.device[id] = info.device.version;
    if (info.image.valid) maps.image[id] = info.image.version;
  }
  return maps;
}

// For pid "1A2B" with camera version "1.2.3" and mcu2 version "7" the key is "1A2B_ca_1.2.3_mu_7".
// Ids missing from `versions` count as empty and add no part.
std::optional<std::string> ZovaDeviceLine::VersionKey(const std::string& pid,
                                                      const StringDictionary& versions) {
  // The camera's part is the task that registered it; the table hub, the second MCU, audio and
  // codec parts are those of device kinds this build has no task for, by their ids.
  std::string camera;
  for (const TaskDescription& task : backend::CameraTasks().All()) {
    if (task.versionKeyPart == VersionKeyPart::kCamera) camera = Member(versions, task.id);
  }
  return ZovaGenUtil::GenerateVersionKeyFromCombinedPid(
      pid, Member(versions, "tablehub"), camera, Member(versions, "mcu2"),
      Member(versions, "audio"), Member(versions, "codec"));
}

bool ZovaDeviceLine::NamesDeviceLine(const std::string& id) {
  // An audio device, a kind this build has no task for, names it too.
  if (id == "audio") return true;
  const TaskDescription* task = backend::CameraTasks().Find(id);
  return task != nullptr && task->namesDeviceLine;
}

void ZovaDeviceLine::updateUI(ZovaImpl* implementation) {
  if (implementation == nullptr) return;
  // Must come first: the loop below works on the infos this call refreshes.
  implementation->GetTaskInfos();
  IUpdateController* controller = implementation->controller();
  if (controller == nullptr || controller->GetTasks().empty()) return;
  bool audioPresent = false;
  bool shown = false;
  StringDictionary deviceVersions;
  StringDictionary imageVersions;
  for (const auto& [id, info] : implementation->taskInfos()) {
    const DeviceInfo& device = info.device;
    const ImageInfo& image = info.image;
    if (id == "audio" && device.valid) audioPresent = true;
    if (device.valid) deviceVersions[id] = device.version;
    if (image.valid) imageVersions[id] = image.version;
    if (NamesDeviceLine(id)) {
      if (!device.valid) {
        // With an audio device present, a missing camera must not overwrite the name and version
        // that device has already put on the line.
        if (!audioPresent) {
          view_.SetText(ZovaOutlet::deviceNameTextField, deviceNotFoundText(implementation));
          text_.setText("", kWhite, ZovaOutlet::deviceCurrentVersionTextView);
        }
      } else if (!shown) {
        view_.SetText(ZovaOutlet::deviceNameTextField, device.name);
        if (!device.version.empty()) {
          text_.appendHyperlink(Text("Info"), device.version,
                                ZovaOutlet::deviceCurrentVersionTextView);
        }
      }
      if (!image.valid) {
        text_.setTargetText(Text("ImageNotFound"));
      } else if (!shown) {
        // An image without its device shows an empty target, since there is nothing to update.
        text_.setTargetText(device.valid ? image.version : std::string());
        view_.SetHidden(ZovaOutlet::deviceTargetVersionTextField, false);
      }
    }
    // An audio device sorts before "video" and keeps the line.
    if (audioPresent && id == "audio") shown = true;
  }
  // HasConnectedDevices, called in there, clears and refills the task infos, so this comes after
  // the loop that walks them.
  setUiEnabled(implementation);
  std::string deviceSystemVersion;
  std::string imageSystemVersion;
  // On false the component versions written in the loop remain on the line.
  if (mapDeviceVersion(deviceVersions, &deviceSystemVersion, imageVersions, &imageSystemVersion)) {
    text_.appendHyperlink(Text("Info"), deviceSystemVersion,
                          ZovaOutlet::deviceCurrentVersionTextView);
    text_.setTargetText(imageSystemVersion);
  }
}

void ZovaDeviceLine::setUiEnabled(ZovaImpl* implementation) {
  IUpdateController* controller = implementation ? implementation->controller() : nullptr;
  const bool enabled =
      implementation && implementation->HasConnectedDevices() && controller && controller->IsIdle();
  view_.SetEnabled(ZovaOutlet::updateNowButton, enabled);
}

bool ZovaDeviceLine::readVersionMap() {
  const std::optional<std::string> path =
      platform::Bundle::Main().PathForResource("versionMap", "plist");
  // A failed read also drops a map read earlier, and mapDeviceVersion then returns false.
  versionMap_ = path ? ReadDictionaryOfDictionaries(*path) : std::nullopt;
  return versionMap_.has_value();
}

bool ZovaDeviceLine::mapDeviceVersion(const StringDictionary& deviceVersions,
                                      std::string* deviceSystemVersion,
                                      const StringDictionary& imageVersions,
                                      std::string* imageSystemVersion) {
  if (deviceVersions.empty() || imageVersions.empty() || !versionMap_ || versionMap_->empty()) {
    return false;
  }
  const std::string pid = ZovaGenUtil::GenerateCombinedPid();
  if (pid.empty()) return false;
  // An unknown key and an entry without a "Version" string both give "1.1", so an incomplete map
  // still yields a version instead of failing the mapping.
  const auto systemVersionOf = [this](const std::string& key) {
    const auto entry = versionMap_->find(key);
    const std::string version = entry == versionMap_->end() ? "" : Member(entry->second, "Version");
    return version.empty() ? std::string("1.1") : version;
  };
  const std::optional<std::string> deviceKey = VersionKey(pid, deviceVersions);
  if (!deviceKey) return false;
  const std::string deviceVersion = systemVersionOf(*deviceKey);
  const std::optional<std::string> imageKey = VersionKey(pid, imageVersions);
  if (!imageKey) return false;
  const std::string imageVersion = systemVersionOf(*imageKey);
  // Written after both keys are known: when this method returns false, the outputs and
  // mappedVersion_ keep their old values. Either output may be null.
  if (deviceSystemVersion != nullptr) *deviceSystemVersion = deviceVersion;
  if (imageSystemVersion != nullptr) *imageSystemVersion = imageVersion;
  mappedVersion_ = imageVersion;
  return true;
}

}  // namespace zentrova::fwupdate::gui
