/*
 * Builds umockdev records as text: a P: line holds the sysfs path, N: the device node, E: udev
 * properties, A: sysfs attributes and H: binary content in hex. The builders keep no state, so a
 * record depends on its arguments alone, and a test hands the finished text to its Testbed.
 * Records are tied together by their paths: a root hub's path is the prefix of a device's, the
 * device's of an interface's, and the interface's of a video node's. A child must therefore be
 * built from the same devpath string as its parent.
 */
#include "tests/platform/linux/FakeUsbTree.h"

#include <cstdio>

#include "tests/platform/linux/Testbed.h"

namespace zentrova::platform::linuxhost::testing {

namespace {

std::string Hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof(text), "%04x", value);
  return text;
}

// The format has to consume exactly one unsigned value; the 16 characters hold the eight hex
// digits of a 32-bit value and the terminator.
std::string Hex(unsigned value, const char* format) {
  char text[16];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

// Without a slash rfind() gives npos, and adding 1 wraps to 0, so the whole string comes back.
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

std::string UsbDeviceRecord(const FakeUsbDevice& device) {
  const std::string name = BaseName(device.devpath);
  // The port path follows the first dash: "1-2.3" gives "2.3". A root hub such as "usb1" has no
  // dash and gets "0".
  const std::size_t dash = name.find('-');
  const std::string portPath = dash == std::string::npos ? "0" : name.substr(dash + 1);
  char node[32];
  std::snprintf(node, sizeof(node), "bus/usb/%03u/%03u", device.busnum, device.devnum);
  std::string record = "P: " + device.devpath + "\n";
  record += std::string("N: ") + node + "\n";
  record += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n";
  record += std::string("E: DEVNAME=/dev/") + node + "\n";
  // PRODUCT carries the ids without leading zeros, while the id attributes below keep four digits:
  // 0x046d is "46d" here and "046d" there.
  record += "E: PRODUCT=" + Hex(device.vendorId, "%x") + "/" + Hex(device.productId, "%x") + "/" +
            Hex(device.bcdDevice, "%x") + "\n";
  record += "E: BUSNUM=" + Hex(device.busnum, "%03u") + "\n";
  record += "E: DEVNUM=" + Hex(device.devnum, "%03u") + "\n";
  record += "A: idVendor=" + Hex4(device.vendorId) + "\n";
  record += "A: idProduct=" + Hex4(device.productId) + "\n";
  record += "A: bcdDevice=" + Hex4(device.bcdDevice) + "\n";
  record += "A: busnum=" + std::to_string(device.busnum) + "\n";
  record += "A: devnum=" + std::to_string(device.devnum) + "\n";
  record += "A: devpath=" + portPath + "\n";
  // A USB node's minor counts 128 devices per bus, with bus and device numbers starting at 1: bus
  // 2, device 4 gives 128 + 3 = 131. A zero in busnum would wrap the unsigned subtraction.
  record += "A: dev=189:" + std::to_string((device.busnum - 1) * 128 + device.devnum - 1) + "\n";
  // An unset text leaves the attribute out altogether, which a reader can tell from an empty one.
  if (device.serial) record += "A: serial=" + *device.serial + "\n";
  if (device.product) record += "A: product=" + *device.product + "\n";
  if (!device.descriptors.empty()) record += "H: descriptors=" + HexText(device.descriptors) + "\n";
  return record;
}

std::string RootHubDevpath(unsigned bus) { return kController + "/usb" + std::to_string(bus); }

FakeUsbDevice RootHub(unsigned bus) {
  FakeUsbDevice hub;
  hub.devpath = RootHubDevpath(bus);
  hub.vendorId = 0x1d6b;
  hub.productId = 0x0002;
  hub.bcdDevice = 0x0601;
  hub.busnum = bus;
  hub.devnum = 1;
  hub.product = "EHCI Host Controller";
  return hub;
}

std::string InterfaceDevpath(const std::string& deviceDevpath, std::uint8_t number) {
  return deviceDevpath + "/" + BaseName(deviceDevpath) + ":1." + std::to_string(number);
}

std::string UsbInterfaceRecord(const std::string& deviceDevpath, const FakeInterface& interface) {
  std::string record = "P: " + InterfaceDevpath(deviceDevpath, interface.number) + "\n";
  record += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n";
  record += "A: bInterfaceNumber=" + Hex(interface.number, "%02x") + "\n";
  record += "A: bInterfaceClass=" + Hex(interface.interfaceClass, "%02x") + "\n";
  record += "A: bInterfaceSubClass=" + Hex(interface.interfaceSubClass, "%02x") + "\n";
  // The kernel prints this attribute with a width of two, hence the space before the digit.
  record += "A: bAlternateSetting= 0\n";
  return record;
}

std::string VideoNodeRecord(const std::string& interfaceDevpath, int minor, int index) {
  const std::string name = "video" + std::to_string(minor);
  std::string record = "P: " + interfaceDevpath + "/video4linux/" + name + "\n";
  record += "N: " + name + "\n";
  record += "E: SUBSYSTEM=video4linux\n";
  record += "E: DEVNAME=/dev/" + name + "\n";
  record += "A: dev=81:" + std::to_string(minor) + "\n";
  record += "A: index=" + std::to_string(index) + "\n";
  record += "A: name=Corso\n";
  return record;
}

std::string PowerSupplyRecord(const std::string& devpath, const std::string& type,
                              std::optional<int> capacity, const std::string& status,
                              const std::string& scope) {
  std::string record = "P: " + devpath + "\n";
  record += "E: SUBSYSTEM=power_supply\n";
  record += "E: POWER_SUPPLY_NAME=" + BaseName(devpath) + "\n";
  record += "A: type=" + type + "\n";
  // The test is for presence, not value, so an empty battery is still written as capacity=0.
  if (capacity) record += "A: capacity=" + std::to_string(*capacity) + "\n";
  if (!status.empty()) record += "A: status=" + status + "\n";
  if (!scope.empty()) record += "A: scope=" + scope + "\n";
  return record;
}

}  // namespace zentrova::platform::linuxhost::testing
