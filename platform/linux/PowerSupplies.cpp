/*
 * Scans the power_supply class, keeps the batteries and UPSes that feed the host, and returns
 * their charge state in a repeatable order. Names serve only for sorting and are dropped from the
 * result.
 */
#include "platform/linux/PowerSupplies.h"

#include <algorithm>
#include <string>
#include <utility>

namespace zentrova::platform::linuxhost {

std::vector<PowerSource> ReadPowerSources(udev* context) {
  std::vector<std::pair<std::string, PowerSource>> named;
  if (context == nullptr) return {};
  UdevEnumeratePtr enumerate(udev_enumerate_new(context));
  if (!enumerate) return {};
  udev_enumerate_add_match_subsystem(enumerate.get(), "power_supply");
  if (udev_enumerate_scan_devices(enumerate.get()) < 0) return {};
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
    UdevDevicePtr device(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
    if (!device) continue;
    const auto type = SysAttr(device.get(), "type");
    // A missing type compares unequal to both strings, so such an entry is skipped.
    if (type != "Battery" && type != "UPS") continue;
    // A wireless mouse or a headset reports its battery here too, with scope "Device".
    if (SysAttr(device.get(), "scope") == "Device") continue;
    PowerSource source;
    // Whatever cannot be read counts as empty and not charging.
    const auto capacity = ParseNumber(SysAttr(device.get(), "capacity"), 10);
    // "87" gives 87; a missing, malformed or over-65535 value gives 0, and the bound keeps the
    // conversion to int in range.
    source.capacity = capacity && *capacity <= 0xFFFF ? static_cast<int>(*capacity) : 0;
    source.charging = SysAttr(device.get(), "status") == "Charging";
    const char* sysname = udev_device_get_sysname(device.get());
    named.emplace_back(sysname != nullptr ? sysname : "", source);
  }
  // Sorted as text, so "BAT10" comes before "BAT2"; stable sorting keeps entries without a name in
  // scan order.
  std::stable_sort(named.begin(), named.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<PowerSource> sources;
  sources.reserve(named.size());
  for (const auto& [name, source] : named) sources.push_back(source);
  return sources;
}

}  // namespace zentrova::platform::linuxhost
