#pragma once
// umockdev records of the USB devices, interfaces and video nodes the kernel would show for a
// camera, so tests describe a topology in a few lines.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::platform::linuxhost::testing {

// The PCI host controller every fake bus hangs below.
inline const std::string kController = "/devices/pci0000:00/0000:00:14.0";

struct FakeUsbDevice {
  std::string devpath;  // "/devices/.../usb1/1-2"; its last part is the kernel's name
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint16_t bcdDevice = 0x0100;
  unsigned busnum = 1;
  unsigned devnum = 2;
  std::optional<std::string> serial;
  std::optional<std::string> product;
  std::vector<std::uint8_t> descriptors;
};

std::string UsbDeviceRecord(const FakeUsbDevice& device);

// A root hub for `bus` ("usb<bus>" below the controller); returns its devpath.
std::string RootHubDevpath(unsigned bus);
FakeUsbDevice RootHub(unsigned bus);

struct FakeInterface {
  std::uint8_t number = 0;
  std::uint8_t interfaceClass = 0;
  std::uint8_t interfaceSubClass = 0;
};
// The interface's devpath is "<device>/<name>:1.<number>".
std::string InterfaceDevpath(const std::string& deviceDevpath, std::uint8_t number);
std::string UsbInterfaceRecord(const std::string& deviceDevpath, const FakeInterface& interface);

// A video4linux node "/dev/video<minor>" with its "index" attribute, below an interface.
std::string VideoNodeRecord(const std::string& interfaceDevpath, int minor, int index);

// A power_supply entry; scope and status are left out when empty.
std::string PowerSupplyRecord(const std::string& devpath, const std::string& type,
                              std::optional<int> capacity, const std::string& status,
                              const std::string& scope);

}  // namespace zentrova::platform::linuxhost::testing
