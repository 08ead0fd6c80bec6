// The host's power from the power_supply class of a umockdev testbed, and what the power check
// makes of it.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "base/ErrorCode.h"
#include "device/PowerCheck.h"
#include "platform/linux/LinuxUsbHost.h"
#include "tests/platform/linux/FakeUsbTree.h"
#include "tests/platform/linux/Testbed.h"
#include "tests/platform/support/ScopedHost.h"

namespace zentrova::platform::linuxhost {
namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Prefix shared by the adapter, the batteries and the hand-written supplies in the table below. It
// starts at /devices, without /sys, because that is how a P: line names a device.
const std::string kAcpi = "/devices/LNXSYSTM:00/LNXSYBUS:00";

// One power_supply device before it becomes record text. An attribute left out of the list is a
// file that does not exist in the testbed, which is how the row with the unreadable charge is
// built.
struct Supply {
  std::string devpath;
  Attributes attributes;
};

// Each attribute becomes an A: line in list order, so Adapter("0") ends in "A: type=Mains" and "A:
// online=0". Values go in unescaped, so one holding a newline would split into a line of its own
// and spoil the record.
std::string Record(const Supply& supply) {
  std::string record = "P: " + supply.devpath + "\nE: SUBSYSTEM=power_supply\n";
  for (const auto& [name, value] : supply.attributes) record += "A: " + name + "=" + value + "\n";
  return record;
}

// The path is fixed, so a testbed takes one adapter from here; a second charger needs a devpath of
// its own, as the USB-C row has.
Supply Adapter(const std::string& online) {
  return {kAcpi + "/ACPI0003:00/power_supply/AC", {{"type", "Mains"}, {"online", online}}};
}

// The name must be "BAT" and a digit, since what follows the third character numbers the ACPI
// device: "BAT1" sits under PNP0C0A:01, which keeps two batteries on separate paths. A name
// shorter than three characters makes substr throw.
Supply Battery(const std::string& name, int capacity, const std::string& status,
               Attributes more = {}) {
  Attributes attributes = {{"type", "Battery"},
                           {"capacity", std::to_string(capacity)},
                           {"status", status},
                           {"scope", "System"}};
  // Appended, not merged: a name in more that is already in the list above would give the record
  // two A: lines for it.
  attributes.insert(attributes.end(), more.begin(), more.end());
  return {kAcpi + "/PNP0C0A:0" + name.substr(3) + "/power_supply/" + name, std::move(attributes)};
}

// Sits on the USB bus as the mouse does, but has type UPS and no scope attribute. The table
// expects it to count as the host's own power, with its status deciding, since its rows have no
// adapter.
Supply Ups(int capacity, const std::string& status) {
  return {
      "/devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/0003:051D:0002.0001/power_supply/"
      "hid-3B1234-battery",
      {{"type", "UPS"}, {"capacity", std::to_string(capacity)}, {"status", status}}};
}

// Has the same type as a laptop battery; the scope "Device" and the USB path are what set it
// apart. The status is "Discharging" so that a low charge would refuse the update if it were
// counted.
Supply MouseBattery(int capacity) {
  return {testing::kController +
              "/usb1/1-3/1-3:1.2/0003:046D:4082.0004/power_supply/"
              "hidpp_battery_0",
          {{"type", "Battery"},
           {"capacity", std::to_string(capacity)},
           {"status", "Discharging"},
           {"scope", "Device"}}};
}

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores, as GoogleTest demands. An empty supplies list is a host with no
// power_supply entries.
struct PowerRow {
  const char* name;
  std::vector<Supply> supplies;
  bool allowed;
};

class HostPowerTest : public ::testing::TestWithParam<PowerRow> {};

// CanPerformUpdate takes no host, so the scoped one has to be in place during the call. The
// testbed is declared before it and filled first, so the devices are there when the host looks and
// outlast it at the end of the test.
TEST_P(HostPowerTest, RefusesOnlyAHostRunningLowOnItsOwnBattery) {
  testing::Testbed testbed;
  for (const Supply& supply : GetParam().supplies) testbed.Add(Record(supply));
  platform::testing::ScopedHost scoped(std::make_shared<LinuxUsbHost>());
  const util::Result result = util::powercheck::CanPerformUpdate();
  EXPECT_EQ(static_cast<bool>(result), GetParam().allowed);
  // Checks the reason as well as the refusal: a check that failed with some other error would
  // otherwise pass the rows that expect false.
  EXPECT_EQ(
      result.GetError(),
      GetParam().allowed ? 0u : static_cast<std::uint64_t>(util::errorcode::kHostBatteryLevel));
}

// The limit lies between 50, refused, and 51, allowed, and holds for the combined charge: 30 and
// 70 make 50, refused. With energy_full given the batteries are weighted: (20 × 90 + 100 × 24) /
// 114 is about 37, refused, where the plain mean of 60 would pass.
INSTANTIATE_TEST_SUITE_P(
    Hosts, HostPowerTest,
    ::testing::Values(
        PowerRow{"DesktopWithoutBattery", {}, true},
        PowerRow{"DesktopWithAnAdapterEntryOffline", {Adapter("0")}, true},
        PowerRow{"LaptopOnMains", {Adapter("1"), Battery("BAT0", 12, "Charging")}, true},
        PowerRow{"LaptopOnBatteryAt51", {Adapter("0"), Battery("BAT0", 51, "Discharging")}, true},
        PowerRow{"LaptopOnBatteryAt50", {Adapter("0"), Battery("BAT0", 50, "Discharging")}, false},
        PowerRow{"LaptopOnBatteryAt10", {Adapter("0"), Battery("BAT0", 10, "Discharging")}, false},
        PowerRow{"LaptopWithoutAdapterEntry", {Battery("BAT0", 30, "Discharging")}, false},
        // The adapters decide, not what the battery says of itself.
        PowerRow{"BatterySaysChargingAdapterOffline",
                 {Adapter("0"), Battery("BAT0", 30, "Charging")},
                 false},
        PowerRow{"LaptopWithUnreadableCharge",
                 {Adapter("0"), {kAcpi + "/PNP0C0A:00/power_supply/BAT0", {{"type", "Battery"}}}},
                 false},
        // A battery held at a charge threshold says "Not charging" while on mains.
        PowerRow{"ThresholdLimitedBatteryOnMains",
                 {Adapter("1"), Battery("BAT0", 40, "Not charging")},
                 true},
        // A USB-C charger appears as a USB supply; online 2 is a programmable (PD) supply.
        PowerRow{"UsbCChargerPowerDelivery",
                 {Adapter("0"),
                  {kAcpi + "/USBC000:00/power_supply/ucsi-source-psy-USBC000:001",
                   {{"type", "USB"}, {"online", "2"}, {"scope", "System"}}},
                  Battery("BAT0", 20, "Charging")},
                 true},
        // Two batteries make one charge: 40 % and 70 % are 55 % together.
        PowerRow{
            "TwoBatteriesTogetherAboveHalf",
            {Adapter("0"), Battery("BAT0", 40, "Discharging"), Battery("BAT1", 70, "Discharging")},
            true},
        PowerRow{"TwoBatteriesTogetherAtHalf",
                 {Adapter("0"), Battery("BAT0", 30, "Discharging"), Battery("BAT1", 70, "Unknown")},
                 false},
        // A full small battery does not make up for a large one that is nearly empty.
        PowerRow{"TwoBatteriesWeighedByTheirEnergy",
                 {Adapter("0"), Battery("BAT0", 20, "Discharging", {{"energy_full", "90000000"}}),
                  Battery("BAT1", 100, "Full", {{"energy_full", "24000000"}})},
                 false},
        PowerRow{"TwoBatteriesOnMains",
                 {Adapter("1"), Battery("BAT0", 5, "Charging"), Battery("BAT1", 5, "Not charging")},
                 true},
        PowerRow{"DesktopOnAUpsOnLine", {Ups(30, "Charging")}, true},
        PowerRow{"DesktopOnAUpsOnBatteryAbove", {Ups(80, "Discharging")}, true},
        PowerRow{"DesktopOnAUpsOnBatteryLow", {Ups(40, "Discharging")}, false},
        // A wireless mouse's battery is the mouse's, not the host's.
        PowerRow{"DesktopWithAMouseBattery", {MouseBattery(5)}, true},
        PowerRow{"LaptopOnBatteryWithAMouseBattery",
                 {Adapter("0"), Battery("BAT0", 80, "Discharging"), MouseBattery(5)},
                 true},
        PowerRow{"MouseDoesNotLiftALowLaptop",
                 {Adapter("0"), Battery("BAT0", 20, "Discharging"), MouseBattery(100)},
                 false}),
    [](const auto& test) { return std::string(test.param.name); });

// Pins the order callers may index by: batteries first, adapters second. An adapter has no charge
// of its own, so it reports 0 when offline and 100 when online. Each block has its own testbed,
// because both add the same device paths.
TEST(PowerSuppliesTest, TheHostsBatteriesAsOneSourceAndItsAdaptersAsAnother) {
  {
    testing::Testbed testbed;
    testbed.Add(Record(Adapter("0")));
    testbed.Add(Record(Battery("BAT0", 42, "Discharging")));
    const auto sources = LinuxUsbHost().PowerSources();
    // An ASSERT, so that a wrong count ends the test before the indexing below runs past the
    // vector.
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].capacity, 42);
    EXPECT_FALSE(sources[0].charging);
    EXPECT_EQ(sources[1].capacity, 0);
    EXPECT_FALSE(sources[1].charging);
  }
  {
    testing::Testbed testbed;
    testbed.Add(Record(Adapter("1")));
    testbed.Add(Record(Battery("BAT0", 42, "Not charging")));
    const auto sources = LinuxUsbHost().PowerSources();
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].capacity, 42);
    // True although the battery says "Not charging": the online adapter decides, as in the
    // threshold row of the table.
    EXPECT_TRUE(sources[0].charging) << "on mains";
    EXPECT_EQ(sources[1].capacity, 100);
    EXPECT_TRUE(sources[1].charging);
  }
}

// Neither the adapter nor the mouse's battery makes a source here, so the list is empty rather
// than holding an entry with charge 0, which could be taken for a drained battery.
TEST(PowerSuppliesTest, DesktopWithoutBatteryHasNoSources) {
  testing::Testbed testbed;
  testbed.Add(testing::PowerSupplyRecord("/devices/LNXSYSTM:00/ACPI0003:00/power_supply/AC",
                                         "Mains", std::nullopt, "", ""));
  testbed.Add(Record(MouseBattery(5)));
  LinuxUsbHost host;
  EXPECT_TRUE(host.PowerSources().empty());
}

}  // namespace
}  // namespace zentrova::platform::linuxhost
