#include "app/CameraFacts.h"

#include <cstdio>

#include "backend/ExtensionUnits.h"
#include "device/UsbId.h"
#include "platform/Bundle.h"
#include "platform/UsbHost.h"

namespace zentrova::fwupdate::app {

namespace {

// The key of the version map for a set of component versions: "<pid>_tb_<table hub>" or
// "<pid>[_ca_<video>][_mu_<mcu2>][_ad_<audio>][_cd_<codec>]", as the window builds it.
std::string VersionKey(const std::map<std::string, std::string>& versions) {
  char pid[8];
  std::snprintf(pid, sizeof pid, "%04X", backend::kCameraProductId);
  const auto member = [&versions](const char* id) {
    const auto it = versions.find(id);
    return it == versions.end() ? std::string() : it->second;
  };
  if (!member("tablehub").empty()) return std::string(pid) + "_tb_" + member("tablehub");
  std::string key = pid;
  const std::pair<const char*, const char*> parts[] = {
      {"video", "_ca_"}, {"mcu2", "_mu_"}, {"audio", "_ad_"}, {"codec", "_cd_"}};
  for (const auto& [id, tag] : parts) {
    if (!member(id).empty()) key += tag + member(id);
  }
  return key;
}

// The system version the window shows for these versions: the map's entry, "1.1" for a
// combination the map does not list; nothing without a map or versions.
std::optional<std::string> SystemVersion(const std::map<std::string, std::string>& versions) {
  if (versions.empty()) return std::nullopt;
  const std::optional<platform::PlistValue> map =
      platform::Bundle::Main().PlistResource("versionMap");
  if (!map || map->Keys().empty()) return std::nullopt;
  const platform::PlistValue* entry = map->Find(VersionKey(versions));
  const std::optional<std::string> version =
      entry != nullptr ? entry->StringAt("Version") : std::nullopt;
  return version && !version->empty() ? *version : std::string("1.1");
}

std::string LocationOf(const std::string& serial) {
  platform::IUsbHost* host = platform::Host();
  if (host == nullptr) return {};
  for (const platform::UsbDeviceInfo& device : host->Enumerate()) {
    if (device.vendorId != util::kMakerVendorId || device.productId != backend::kCameraProductId) {
      continue;
    }
    if (device.serialNumber.value_or("") != serial) continue;
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", device.locationId);
    return text;
  }
  return {};
}

}  // namespace

std::optional<CameraFacts> DescribeCamera(const IUpdateController& controller) {
  std::optional<CameraFacts> facts;
  std::map<std::string, std::string> images;
  for (const IUpdateTask* task : controller.GetTasks()) {
    const DeviceInfo device = task->GetDeviceInfo(false);
    const ImageInfo image = task->GetImageInfo();
    if (image.valid) images[task->GetId()] = image.version;
    if (!device.valid) continue;
    if (!facts) {
      facts.emplace();
      facts->name = device.name;
      facts->serial = device.serial;
    }
    facts->versions[task->GetId()] = device.version;
    if (device.multipleDevices) facts->multipleCameras = true;
  }
  if (!facts) return facts;
  facts->location = LocationOf(facts->serial);
  facts->systemVersion = SystemVersion(facts->versions);
  facts->targetSystemVersion = SystemVersion(images);
  return facts;
}

}  // namespace zentrova::fwupdate::app
