#include "platform/linux/LinuxUsbDevice.h"

#include <fcntl.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/UsbConstants.h"
#include "platform/linux/ErrnoResult.h"
#include "platform/linux/UsbEnumeration.h"

namespace zentrova::platform::linuxhost {

namespace {

// Puts the low byte first, the order USB uses: bytes 34 12 give 0x1234.
std::uint16_t ReadLe16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

// The children of `parent` in one subsystem (and device type, when given), in sysfs order.
std::vector<UdevDevicePtr> Children(udev* context, udev_device* parent, const char* subsystem,
                                    const char* devtype) {
  // A failed enumeration returns the same empty list as a parent without matches, so OpenInterface
  // reports both as kNotFound.
  std::vector<UdevDevicePtr> children;
  UdevEnumeratePtr enumerate(udev_enumerate_new(context));
  if (!enumerate) return children;
  // The parent match covers the whole subtree and the parent itself, so the subsystem and DEVTYPE
  // matches are what keep the usb_device out of its own list of interfaces.
  udev_enumerate_add_match_parent(enumerate.get(), parent);
  udev_enumerate_add_match_subsystem(enumerate.get(), subsystem);
  if (devtype != nullptr) udev_enumerate_add_match_property(enumerate.get(), "DEVTYPE", devtype);
  if (udev_enumerate_scan_devices(enumerate.get()) < 0) return children;
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
    UdevDevicePtr child(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
    // A child that went away between the scan and this lookup gives null and is left out.
    if (child) children.push_back(std::move(child));
  }
  return children;
}

// The node uvcvideo registers first for an interface has index 0 (the capture node; a
// metadata node follows). Any of them takes UVCIOC_CTRL_QUERY, so the lowest index wins.
const char* PickVideoNode(const std::vector<UdevDevicePtr>& nodes) {
  // The returned string belongs to a device in `nodes`, so the caller must keep that vector alive
  // while using it.
  const char* best = nullptr;
  unsigned long bestIndex = 0;
  for (const auto& node : nodes) {
    const char* devnode = udev_device_get_devnode(node.get());
    if (devnode == nullptr) continue;
    // A node with no readable index gets the largest value: it loses to a numbered node but is
    // still taken when nothing better exists.
    const unsigned long index = ParseNumber(SysAttr(node.get(), "index"), 10).value_or(~0ul);
    if (best == nullptr || index < bestIndex) {
      best = devnode;
      bestIndex = index;
    }
  }
  return best;
}

}  // namespace

// Works in three steps: a udev context, the device looked up by its instance id, then its
// descriptors file. `error` is set on each way out, including kSuccess.
std::unique_ptr<LinuxUsbDevice> LinuxUsbDevice::Open(const UsbDeviceInfo& info,
                                                     std::uint32_t& error) {
  // The device gets a context of its own rather than borrowing the host's, so its udev calls don't
  // need the host's mutex.
  UdevPtr context(udev_new());
  if (!context) {
    error = usbresult::kError;
    return nullptr;
  }
  UdevDevicePtr device = FindUsbDevice(context.get(), info);
  if (!device) {
    error = usbresult::kNoDevice;
    return nullptr;
  }
  UniqueFd descriptors = OpenDescriptorsFile(device.get());
  if (!descriptors.Valid()) {
    // The device can be unplugged after it was found; its sysfs file is then missing, and ENOENT
    // is reported as a device that is gone.
    error = errno == ENOENT ? usbresult::kNoDevice : UsbResultFromFileErrno(errno);
    return nullptr;
  }
  error = usbresult::kSuccess;
  return std::unique_ptr<LinuxUsbDevice>(
      new LinuxUsbDevice(std::move(context), std::move(device), std::move(descriptors)));
}

// Members are destroyed in reverse order of declaration, so the device is released before the
// context it came from. No video node is held until OpenInterface succeeds.
LinuxUsbDevice::LinuxUsbDevice(UdevPtr context, UdevDevicePtr device, UniqueFd descriptors)
    : context_(std::move(context)),
      device_(std::move(device)),
      descriptors_(std::move(descriptors)) {}

// Picks the matching interface with the lowest number, then one of its video nodes. The members
// change only after the node is open, so a failed call leaves an earlier successful one in force.
std::uint32_t LinuxUsbDevice::OpenInterface(std::uint8_t interfaceClass,
                                            std::uint8_t interfaceSubClass,
                                            std::uint8_t& interfaceNumber) {
  UdevDevicePtr chosen;
  unsigned long chosenNumber = 0;
  for (auto& candidate : Children(context_.get(), device_.get(), "usb", "usb_interface")) {
    const auto cls = ParseNumber(SysAttr(candidate.get(), "bInterfaceClass"), 16);
    const auto subClass = ParseNumber(SysAttr(candidate.get(), "bInterfaceSubClass"), 16);
    const auto number = ParseNumber(SysAttr(candidate.get(), "bInterfaceNumber"), 16);
    // Sysfs writes these values in hexadecimal, so "0e" is class 14. An attribute that is missing
    // or malformed compares unequal to the wanted class, and the interface is skipped.
    if (cls != interfaceClass || subClass != interfaceSubClass || !number || *number > 0xFF) {
      continue;
    }
    if (!chosen || *number < chosenNumber) {
      chosen = std::move(candidate);
      chosenNumber = *number;
    }
  }
  if (!chosen) return usbresult::kNotFound;

  // `nodes` must outlive the open below, because `devnode` points into one of its devices.
  const auto nodes = Children(context_.get(), chosen.get(), "video4linux", nullptr);
  const char* devnode = PickVideoNode(nodes);
  if (devnode == nullptr) return usbresult::kNotFound;

  // An open interrupted by a signal is tried again instead of being reported as a failure.
  int fd = -1;
  do {
    fd = ::open(devnode, O_RDWR | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return UsbResultFromFileErrno(errno);

  videoNode_ = UniqueFd(fd);
  controlInterface_ = static_cast<std::uint8_t>(chosenNumber);
  interfaceNumber = *controlInterface_;
  return usbresult::kSuccess;
}

// `transferred` is cleared first and set again only on success, so a failed request reports zero
// bytes.
std::uint32_t LinuxUsbDevice::ControlRequest(const ControlSetup& setup, std::uint8_t* data,
                                             std::uint16_t& transferred) {
  transferred = 0;
  // Checked once here, so that the handlers can write to `data` for a nonzero length without
  // testing it again.
  if (setup.wLength > 0 && data == nullptr) return usbresult::kBadArgument;
  if (setup.bmRequestType == usb::kStandardDeviceIn && setup.bRequest == usb::kGetDescriptor) {
    return AnswerDescriptorRequest(setup, data, transferred);
  }
  if (setup.bmRequestType == usb::kClassInterfaceOut ||
      setup.bmRequestType == usb::kClassInterfaceIn) {
    return SendUvcRequest(setup, data, transferred);
  }
  return usbresult::kUnsupported;
}

// The kernel sends no descriptor request on behalf of an ordinary user, but it keeps what it
// read at enumeration in sysfs: the device descriptor, then each configuration in full.
std::uint32_t LinuxUsbDevice::AnswerDescriptorRequest(const ControlSetup& setup, std::uint8_t* data,
                                                      std::uint16_t& transferred) {
  // The high byte of wValue is the descriptor type and the low byte its index: 0x0201 asks for
  // configuration 1, counted from zero.
  const std::uint8_t type = setup.wValue >> 8;
  const std::uint8_t index = setup.wValue & 0xFF;
  if (type != usb::kDescriptorDevice && type != usb::kDescriptorConfiguration) {
    return usbresult::kUnsupported;
  }

  // The file is read afresh for each request, and a read error is kept apart from a file too short
  // to hold a device descriptor.
  int error = 0;
  const std::vector<std::uint8_t> bytes = ReadWholeFile(descriptors_.Get(), error);
  if (error != 0) return UsbResultFromFileErrno(error);
  if (bytes.size() < usb::kDeviceDescriptorLength) return usbresult::kError;

  std::size_t offset = 0;
  std::size_t length = usb::kDeviceDescriptorLength;
  if (type == usb::kDescriptorConfiguration) {
    offset = usb::kDeviceDescriptorLength;
    // Steps from one configuration to the next by the total length in bytes 2 and 3 of each. With
    // an 18-byte device descriptor and a first configuration of 200 bytes, index 1 starts at
    // offset 218. `offset` can't pass the end, since `length` is clipped to what remains, so the
    // unsigned subtraction doesn't wrap.
    for (std::uint8_t i = 0;; ++i) {
      if (bytes.size() - offset < 4) return usbresult::kPipeStalled;  // no such configuration
      const std::size_t total = ReadLe16(bytes.data() + offset + 2);
      if (total < 4) return usbresult::kError;  // a broken entry cannot be stepped over
      length = std::min(total, bytes.size() - offset);
      if (i == index) break;
      offset += length;
    }
  }
  // The caller may ask for less than the whole, such as 9 bytes to learn a configuration's total
  // length first; a larger wLength gets only what exists.
  const std::size_t count = std::min<std::size_t>(setup.wLength, length);
  std::memcpy(data, bytes.data() + offset, count);
  transferred = static_cast<std::uint16_t>(count);
  return usbresult::kSuccess;
}

std::uint32_t LinuxUsbDevice::SendUvcRequest(const ControlSetup& setup, std::uint8_t* data,
                                             std::uint16_t& transferred) {
  // uvcvideo reaches only the VideoControl interface it is bound to.
  if (!controlInterface_ || (setup.wIndex & 0xFF) != *controlInterface_) {
    return usbresult::kUnsupported;
  }
  const std::uint8_t query = setup.bRequest;
  const bool toDevice = setup.bmRequestType == usb::kClassInterfaceOut;
  if (toDevice != (query == UVC_SET_CUR)) return usbresult::kUnsupported;
  if (!toDevice && (query < UVC_GET_CUR || query > UVC_GET_DEF)) return usbresult::kUnsupported;

  const auto unit = static_cast<std::uint8_t>(setup.wIndex >> 8);
  const auto selector = static_cast<std::uint8_t>(setup.wValue >> 8);
  if (unit == 0) return AnswerRequestErrorCode(setup, data, transferred);

  // uvcvideo takes GET_LEN as a 2-byte and GET_INFO as a 1-byte query whatever the caller's
  // length; the answer is widened (zero-filled) into the caller's buffer.
  if (query == UVC_GET_LEN || query == UVC_GET_INFO) {
    std::uint8_t answer[2] = {};
    const std::uint16_t size = query == UVC_GET_LEN ? 2 : 1;
    if (const int error = Query(unit, selector, query, size, answer); error != 0) {
      return UsbResultFromControlErrno(error);
    }
    const std::size_t count = std::min<std::size_t>(setup.wLength, size);
    std::memcpy(data, answer, count);
    std::fill(data + count, data + setup.wLength, 0);
    transferred = static_cast<std::uint16_t>(count);
    return usbresult::kSuccess;
  }

  const int error = Query(unit, selector, query, setup.wLength, data);
  if (error == 0) {
    transferred = setup.wLength;
    return usbresult::kSuccess;
  }
  // uvcvideo insists on the control's own length (its GET_LEN). Over USB a read with another
  // wLength is a short or truncated transfer, so a read is retried at the control's length.
  if (error != ENOBUFS || toDevice) return UsbResultFromControlErrno(error);
  std::uint8_t lengthAnswer[2] = {};
  if (const int lengthError = Query(unit, selector, UVC_GET_LEN, 2, lengthAnswer);
      lengthError != 0) {
    return UsbResultFromControlErrno(lengthError);
  }
  const std::uint16_t controlLength = ReadLe16(lengthAnswer);
  if (controlLength == setup.wLength) return UsbResultFromControlErrno(error);
  std::vector<std::uint8_t> answer(controlLength);
  if (const int retryError = Query(unit, selector, query, controlLength, answer.data());
      retryError != 0) {
    return UsbResultFromControlErrno(retryError);
  }
  const std::size_t count = std::min<std::size_t>(setup.wLength, controlLength);
  std::copy_n(answer.begin(), count, data);
  transferred = static_cast<std::uint16_t>(count);
  return usbresult::kSuccess;
}

namespace {

// The request error code that uvcvideo read after the camera's STALL, as far as its errno
// tells it (the table in ErrnoResult.cpp); errnos that stand for several codes are "unknown".
std::uint8_t RequestErrorOfErrno(int error) {
  switch (error) {
    case 0: return usb::uvc::kErrorNone;
    case EBUSY: return usb::uvc::kErrorNotReady;
    case EILSEQ:  // 6.1
    case EACCES:  // 6.12
      return usb::uvc::kErrorWrongState;
    case EREMOTE: return usb::uvc::kErrorPower;
    case ERANGE: return usb::uvc::kErrorOutOfRange;
    default: return usb::uvc::kErrorUnknown;
  }
}

}  // namespace

// uvcvideo takes no query for the interface itself (entity 0): it reads the camera's request
// error code control after every STALL and answers with an errno instead. The control is
// answered from that errno, so the layers above ask why the camera refused as on any host.
std::uint32_t LinuxUsbDevice::AnswerRequestErrorCode(const ControlSetup& setup, std::uint8_t* data,
                                                     std::uint16_t& transferred) {
  const auto selector = static_cast<std::uint8_t>(setup.wValue >> 8);
  if (selector != usb::uvc::kVcRequestErrorCodeControl || setup.wLength < 1) {
    return usbresult::kPipeStalled;
  }
  switch (setup.bRequest) {
    case usb::uvc::kGetCur: data[0] = RequestErrorOfErrno(lastQueryError_); break;
    case usb::uvc::kGetInfo: data[0] = usb::uvc::kInfoSupportsGet; break;
    default: return usbresult::kPipeStalled;
  }
  std::fill(data + 1, data + setup.wLength, 0);
  transferred = 1;
  return usbresult::kSuccess;
}

int LinuxUsbDevice::Query(std::uint8_t unit, std::uint8_t selector, std::uint8_t query,
                          std::uint16_t size, std::uint8_t* data) {
  uvc_xu_control_query request{};
  request.unit = unit;
  request.selector = selector;
  request.query = query;
  request.size = size;
  request.data = data;
  while (::ioctl(videoNode_.Get(), UVCIOC_CTRL_QUERY, &request) < 0) {
    if (errno != EINTR) return lastQueryError_ = errno;
  }
  return lastQueryError_ = 0;
}

}  // namespace zentrova::platform::linuxhost
