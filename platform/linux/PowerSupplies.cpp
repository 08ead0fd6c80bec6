#include "platform/linux/PowerSupplies.h"

#include <algorithm>
#include <optional>
#include <string>

namespace zentrova::platform::linuxhost {

namespace {

// What an adapter's `online` means: 0 offline, 1 a fixed supply, 2 a programmable one (USB PD).
bool IsOnline(const std::optional<unsigned long>& online) { return online && *online >= 1; }

struct HostPower {
  bool onLinePower = false;
  bool hasBattery = false;
  // Sum of charge times weight, and of weights, over the host's batteries.
  double weightedCharge = 0;
  double weights = 0;
  bool everyBatteryWeighed = true;
  double plainCharge = 0;
  int batteries = 0;

  void AddBattery(int capacity, std::optional<unsigned long> full) {
    hasBattery = true;
    ++batteries;
    plainCharge += capacity;
    if (full && *full > 0) {
      weightedCharge += static_cast<double>(capacity) * static_cast<double>(*full);
      weights += static_cast<double>(*full);
    } else {
      everyBatteryWeighed = false;
    }
  }

  int Charge() const {
    // A small second battery at 90 % does not make up for a large one that is nearly empty.
    const double charge =
        everyBatteryWeighed && weights > 0 ? weightedCharge / weights : plainCharge / batteries;
    return static_cast<int>(charge);
  }
};

}  // namespace

std::vector<PowerSource> ReadPowerSources(udev* context) {
  if (context == nullptr) return {};
  UdevEnumeratePtr enumerate(udev_enumerate_new(context));
  if (!enumerate) return {};
  udev_enumerate_add_match_subsystem(enumerate.get(), "power_supply");
  if (udev_enumerate_scan_devices(enumerate.get()) < 0) return {};
  HostPower power;
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
    UdevDevicePtr device(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
    if (!device) continue;
    // A wireless mouse or a headset reports its battery here too, with scope "Device".
    if (SysAttr(device.get(), "scope") == "Device") continue;
    const auto type = SysAttr(device.get(), "type");
    if (type == "Mains" || type == "USB") {
      if (IsOnline(ParseNumber(SysAttr(device.get(), "online"), 10))) power.onLinePower = true;
      continue;
    }
    if (type != "Battery" && type != "UPS") continue;
    // Whatever cannot be read counts as empty.
    const auto capacity = ParseNumber(SysAttr(device.get(), "capacity"), 10);
    const int charge = capacity ? static_cast<int>(std::min<unsigned long>(*capacity, 100)) : 0;
    if (type == "UPS") {
      // A UPS feeds the host from line power unless it says it is discharging (UPower reads a
      // UPS the same way); only then does its charge matter.
      if (SysAttr(device.get(), "status") != "Discharging") {
        power.onLinePower = true;
      } else {
        power.AddBattery(charge, std::nullopt);
      }
      continue;
    }
    auto full = ParseNumber(SysAttr(device.get(), "energy_full"), 10);
    if (!full) full = ParseNumber(SysAttr(device.get(), "charge_full"), 10);
    power.AddBattery(charge, full);
  }
  if (!power.hasBattery) return {};
  // A battery's own status does not tell: one held at a charge threshold says "Not charging"
  // on mains, and one that is full says "Full".
  return {PowerSource{power.Charge(), power.onLinePower},
          PowerSource{power.onLinePower ? 100 : 0, power.onLinePower}};
}

}  // namespace zentrova::platform::linuxhost
