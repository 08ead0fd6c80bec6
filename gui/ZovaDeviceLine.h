#pragma once
// The window's device line: the camera's name, its current and target versions, and the
// system versions of the bundle's version map that stand for the component versions.
#include <optional>
#include <string>

#include "gui/IZovaView.h"
#include "gui/PropertyListFile.h"

namespace zentrova::fwupdate::gui {

class ZovaImpl;
class ZovaWindowText;

// Task id -> version of the camera's parts and of the images.
struct ZovaVersionMaps {
  StringDictionary device;
  StringDictionary image;
};

class ZovaDeviceLine {
 public:
  ZovaDeviceLine(IZovaView& view, ZovaWindowText& text) : view_(view), text_(text) {}
  ZovaDeviceLine(const ZovaDeviceLine&) = delete;
  ZovaDeviceLine& operator=(const ZovaDeviceLine&) = delete;

  // Reads the tasks' infos again and fills the line; nothing without a controller or tasks.
  void updateUI(ZovaImpl* implementation);
  // "Update now" is enabled with a camera and an idle controller.
  void setUiEnabled(ZovaImpl* implementation);
  // Reads the bundle's versionMap.plist; false without one.
  bool readVersionMap();
  // The system versions of the device's and the images' component versions ("1.1" for a key
  // the map does not know); false without versions on either side, a map or a product id.
  bool mapDeviceVersion(const StringDictionary& deviceVersions, std::string* deviceSystemVersion,
                        const StringDictionary& imageVersions, std::string* imageSystemVersion);

  // The image's system version of the last mapping ("" before one).
  const std::string& mappedVersion() const { return mappedVersion_; }
  void setMappedVersion(std::string version) { mappedVersion_ = std::move(version); }

  // The versions the tasks report now.
  static ZovaVersionMaps CurrentVersionMaps(const ZovaImpl* implementation);
  // The version-map key of `versions` for the camera's product id `pid`.
  static std::optional<std::string> VersionKey(const std::string& pid,
                                               const StringDictionary& versions);
  // Whether the device line shows the device of task `id`.
  static bool NamesDeviceLine(const std::string& id);
  // What the device line says without a camera: the log file that could not be opened (the
  // window then looks for none), else the camera another updater holds, if any.
  static std::string deviceNotFoundText(const ZovaImpl* implementation);

 private:
  IZovaView& view_;
  ZovaWindowText& text_;
  std::optional<DictionaryOfDictionaries> versionMap_;
  std::string mappedVersion_;
};

}  // namespace zentrova::fwupdate::gui
