#pragma once
// Reads the host's USB devices out of udev: their ids, texts, place in the topology and
// raw descriptors.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/UniqueFd.h"
#include "platform/UsbHost.h"
#include "platform/linux/UdevHandles.h"

namespace zentrova::platform::linuxhost {

// The location id: the bus number in the top byte, then one nibble per port
// of the port path, outermost first ("1-2.3" on bus 1 is 0x01230000). A root hub ("usb1") has
// no ports. Ports above 15 do not fit a nibble and are written as 15.
std::uint32_t LocationIdFor(unsigned bus, std::string_view sysname);

// Names one attachment: the sysfs path with the bus and device numbers, which the kernel
// assigns anew when a device re-enumerates at the same port.
std::string InstanceIdOf(udev_device* device);

// Everything the host reports of a "usb_device". Works on a removal event too, whose sysfs
// attributes are gone: the ids then come from the event's PRODUCT property.
UsbDeviceInfo ReadUsbDeviceInfo(udev_device* device);

std::vector<UsbDeviceInfo> EnumerateUsbDevices(udev* context);

// The attached device of this attachment, or null when it is gone or was re-enumerated.
UdevDevicePtr FindUsbDevice(udev* context, const UsbDeviceInfo& info);

// The device's sysfs "descriptors" file, opened for reading; invalid when it cannot be.
UniqueFd OpenDescriptorsFile(udev_device* device);

// The whole content of an open descriptors file, read from its start; empty on failure, with
// `error` holding the errno.
std::vector<std::uint8_t> ReadWholeFile(int fd, int& error);

}  // namespace zentrova::platform::linuxhost
