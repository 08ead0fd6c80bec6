/*
 * Turns udev devices into the records the rest of the platform uses, and finds a device again from
 * such a record. ReadUsbDeviceInfo prefers sysfs for the product ids and falls back to the event's
 * properties, so one path serves listings and hotplug events. The instance id links the two
 * directions: it is built from path, bus and device number, and FindUsbDevice takes the path out
 * of it and rebuilds the id to confirm the match. The descriptors file is then opened and read
 * separately.
 */
#include "platform/linux/UsbEnumeration.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace zentrova::platform::linuxhost {

namespace {

// The kernel puts BUSNUM and DEVNUM in every usb_device uevent; the sysfs files are the
// fallback for devices whose uevent was not read.
std::optional<unsigned long> BusOrDeviceNumber(udev_device* device, const char* property,
                                               const char* attribute) {
  // The property may be padded ("007") where sysfs has "7"; parsing both as decimal numbers gives
  // the same value, and so the same instance id.
  if (auto value = ParseNumber(Property(device, property), 10)) return value;
  return ParseNumber(SysAttr(device, attribute), 10);
}

// Each id is optional by itself, so one unreadable part doesn't discard the others.
struct ProductIds {
  std::optional<std::uint16_t> vendorId;
  std::optional<std::uint16_t> productId;
  std::optional<std::uint16_t> bcdDevice;
};

// PRODUCT is "vid/pid/bcd" in hexadecimal without leading zeros ("7e57/881/100").
ProductIds ParseProductProperty(udev_device* device) {
  ProductIds ids;
  const auto product = Property(device, "PRODUCT");
  if (!product) return ids;
  std::string_view rest(*product);
  std::optional<std::uint16_t>* fields[] = {&ids.vendorId, &ids.productId, &ids.bcdDevice};
  // "7e57/881/100" fills 0x7E57, 0x0881 and 0x0100 in turn. A malformed or oversized piece leaves
  // its field empty and the walk goes on; a text with fewer slashes ends it early.
  for (auto* field : fields) {
    const std::size_t slash = rest.find('/');
    const std::string_view piece = rest.substr(0, slash);
    if (auto value = ParseNumber(piece, 16); value && *value <= 0xFFFF) {
      *field = static_cast<std::uint16_t>(*value);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return ids;
}

std::optional<std::uint16_t> HexAttribute(udev_device* device, const char* name) {
  const auto value = ParseNumber(SysAttr(device, name), 16);
  // A value too large for 16 bits counts as missing rather than being cut down.
  if (!value || *value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

// Lists the hubs above the device, nearest first.
std::vector<UsbAncestor> ReadAncestors(udev_device* device) {
  std::vector<UsbAncestor> ancestors;
  // Parents belong to their child: no unref here.
  for (udev_device* parent =
           udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
       parent != nullptr;
       parent = udev_device_get_parent_with_subsystem_devtype(parent, "usb", "usb_device")) {
    const auto productId = HexAttribute(parent, "idProduct");
    ancestors.push_back(UsbAncestor{productId});
    // The unreadable ancestor is recorded with an empty id before the walk stops, so the list
    // shows that the chain went on.
    if (!productId) break;
  }
  return ancestors;
}

// "1-2.3" and the root hub's "usb1" both name the bus.
std::optional<unsigned long> BusFromSysname(std::string_view name) {
  // "usb1" gives 1 from the text after the prefix; "1-2.3" gives 1 from the text before the dash.
  if (name.substr(0, 3) == "usb") return ParseNumber(name.substr(3), 10);
  return ParseNumber(name.substr(0, name.find('-')), 10);
}

}  // namespace

std::uint32_t LocationIdFor(unsigned bus, std::string_view sysname) {
  std::uint32_t location = (bus & 0xFFu) << 24;
  const std::size_t dash = sysname.find('-');
  if (dash == std::string_view::npos) return location;
  std::string_view ports = sysname.substr(dash + 1);
  // An interface name ("1-2.3:1.0") carries its configuration after the colon.
  ports = ports.substr(0, ports.find(':'));
  // Six nibbles fit below the bus byte, at shifts 20 down to 0; deeper ports are dropped.
  // "2-1.4.2" on bus 2 becomes 0x02142000.
  int shift = 20;
  while (!ports.empty() && shift >= 0) {
    const std::size_t dot = ports.find('.');
    const auto port = ParseNumber(ports.substr(0, dot), 10);
    // A part that isn't a number ends the path, and the ports read so far are kept.
    if (!port) break;
    location |= static_cast<std::uint32_t>(*port > 15 ? 15 : *port) << shift;
    shift -= 4;
    if (dot == std::string_view::npos) break;
    ports.remove_prefix(dot + 1);
  }
  return location;
}

// A device numbered 7 on bus 1 gets its sysfs path followed by "#1-7". An unreadable number is
// written as 0, so the id keeps its form.
std::string InstanceIdOf(udev_device* device) {
  const char* syspath = udev_device_get_syspath(device);
  const auto bus = BusOrDeviceNumber(device, "BUSNUM", "busnum");
  const auto number = BusOrDeviceNumber(device, "DEVNUM", "devnum");
  return std::string(syspath != nullptr ? syspath : "") + "#" + std::to_string(bus.value_or(0)) +
         "-" + std::to_string(number.value_or(0));
}

UsbDeviceInfo ReadUsbDeviceInfo(udev_device* device) {
  UsbDeviceInfo info;
  info.instanceId = InstanceIdOf(device);
  const ProductIds fromEvent = ParseProductProperty(device);
  // An id found in neither sysfs nor the event becomes 0.
  info.vendorId = HexAttribute(device, "idVendor").value_or(fromEvent.vendorId.value_or(0));
  info.productId = HexAttribute(device, "idProduct").value_or(fromEvent.productId.value_or(0));
  info.bcdDevice = HexAttribute(device, "bcdDevice").value_or(fromEvent.bcdDevice.value_or(0));

  const char* sysname = udev_device_get_sysname(device);
  const std::string_view name = sysname != nullptr ? sysname : "";
  // The sysname is the last source for the bus number, used when neither the property nor the
  // attribute can be read.
  auto bus = BusOrDeviceNumber(device, "BUSNUM", "busnum");
  if (!bus) bus = BusFromSysname(name);
  info.locationId = LocationIdFor(static_cast<unsigned>(bus.value_or(0)), name);
  info.serialNumber = SysAttr(device, "serial");
  info.productName = SysAttr(device, "product");
  info.ancestors = ReadAncestors(device);
  return info;
}

std::vector<UsbDeviceInfo> EnumerateUsbDevices(udev* context) {
  std::vector<UsbDeviceInfo> devices;
  if (context == nullptr) return devices;
  UdevEnumeratePtr enumerate(udev_enumerate_new(context));
  if (!enumerate) return devices;
  udev_enumerate_add_match_subsystem(enumerate.get(), "usb");
  udev_enumerate_add_match_property(enumerate.get(), "DEVTYPE", "usb_device");
  if (udev_enumerate_scan_devices(enumerate.get()) < 0) return devices;
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
    UdevDevicePtr device(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
    // A device unplugged since the scan is skipped; the rest are still listed.
    if (!device) continue;
    devices.push_back(ReadUsbDeviceInfo(device.get()));
  }
  return devices;
}

UdevDevicePtr FindUsbDevice(udev* context, const UsbDeviceInfo& info) {
  if (context == nullptr) return nullptr;
  // The search runs from the end because the part after the mark holds only digits and a dash, so
  // a '#' inside the path does no harm.
  const std::size_t mark = info.instanceId.rfind('#');
  if (mark == std::string::npos) return nullptr;
  const std::string syspath = info.instanceId.substr(0, mark);
  UdevDevicePtr device(udev_device_new_from_syspath(context, syspath.c_str()));
  // Another device may now sit at the same path. If the record ends in "#1-7" and the path now
  // gives "#1-8", the rebuilt id differs and the lookup fails.
  if (!device || InstanceIdOf(device.get()) != info.instanceId) return nullptr;
  return device;
}

UniqueFd OpenDescriptorsFile(udev_device* device) {
  const char* syspath = udev_device_get_syspath(device);
  if (syspath == nullptr) return UniqueFd();
  const std::string path = std::string(syspath) + "/descriptors";
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

// Clears `error` first, so an empty result with `error` 0 means an empty file and not a failure.
std::vector<std::uint8_t> ReadWholeFile(int fd, int& error) {
  error = 0;
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[4096];
  off_t offset = 0;
  for (;;) {
    // Reading at an explicit offset leaves the file position alone, so one descriptor can be read
    // from the start again and again.
    const ssize_t got = ::pread(fd, chunk, sizeof(chunk), offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      // Bytes gathered before the failure are dropped, so a caller doesn't get a partial file.
      return {};
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
    offset += got;
  }
  return bytes;
}

}  // namespace zentrova::platform::linuxhost
