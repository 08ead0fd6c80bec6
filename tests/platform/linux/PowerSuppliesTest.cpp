// The host's power sources from the power_supply class of a umockdev testbed.
#include <gtest/gtest.h>

#include "platform/linux/LinuxUsbHost.h"
#include "tests/platform/linux/FakeUsbTree.h"
#include "tests/platform/linux/Testbed.h"

namespace zentrova::platform::linuxhost {
namespace {

using testing::PowerSupplyRecord;

struct Expected {
  int capacity;
  bool charging;
};

void ExpectSources(const std::vector<PowerSource>& actual, const std::vector<Expected>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actual[i].capacity, expected[i].capacity) << "source " << i;
    EXPECT_EQ(actual[i].charging, expected[i].charging) << "source " << i;
  }
}

TEST(PowerSuppliesTest, HostBatteriesAndUpsesByNameWithoutDeviceBatteries) {
  testing::Testbed testbed;
  const std::string acpi = "/devices/LNXSYSTM:00/LNXSYBUS:00";
  // BAT1 sits first in sysfs order; the result is ordered by name.
  testbed.Add(
      PowerSupplyRecord(acpi + "/PNP0C0A:00/power_supply/BAT1", "Battery", 90, "Charging", ""));
  testbed.Add(PowerSupplyRecord(acpi + "/PNP0C0A:01/power_supply/BAT0", "Battery", 42,
                                "Discharging", "System"));
  // Nothing readable: empty and not charging.
  testbed.Add(
      PowerSupplyRecord(acpi + "/PNP0C0A:02/power_supply/BAT2", "Battery", std::nullopt, "", ""));
  testbed.Add(
      PowerSupplyRecord(acpi + "/ACPI0003:00/power_supply/AC", "Mains", std::nullopt, "", ""));
  testbed.Add(PowerSupplyRecord("/devices/platform/nut/power_supply/ups0", "UPS", 100, "Full", ""));
  // A wireless mouse's battery is the mouse's, not the host's.
  testbed.Add(PowerSupplyRecord(
      testing::kController + "/usb1/1-3/1-3:1.2/0003:046D:4082.0004/power_supply/hidpp_battery_0",
      "Battery", 5, "Discharging", "Device"));

  LinuxUsbHost host;
  ExpectSources(host.PowerSources(), {{42, false}, {90, true}, {0, false}, {100, false}});
}

TEST(PowerSuppliesTest, DesktopWithoutBatteryHasNoSources) {
  testing::Testbed testbed;
  testbed.Add(PowerSupplyRecord("/devices/LNXSYSTM:00/ACPI0003:00/power_supply/AC", "Mains",
                                std::nullopt, "", ""));
  LinuxUsbHost host;
  EXPECT_TRUE(host.PowerSources().empty());
}

}  // namespace
}  // namespace zentrova::platform::linuxhost
