/*
 * Answers the program's UVCIOC_CTRL_QUERY calls from a virtual camera as uvcvideo would. The
 * constructor parses the camera's descriptors once; after that OnIoctl copies each query out of
 * the client, Answer checks it against those units and the control's own length and flags, and
 * Request sends it to the camera. A stall takes a detour through StallErrno, which turns the
 * camera's error code into an errno. Answer holds the mutex for the whole exchange, so Request and
 * StallErrno run under it and must not lock it again.
 */
#include "tests/platform/linux/UvcDriverHandler.h"

#include <linux/usb/video.h>
#include <linux/uvcvideo.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/UsbConstants.h"

namespace zentrova::platform::linuxhost::testing {

namespace {

// What uvcvideo learns from the configuration descriptor at probe time: the VideoControl
// interface and the controls each extension unit declares in its bmControls.
UvcDriverHandler::ControlInterface ParseControlInterface(
    const std::vector<std::uint8_t>& descriptors) {
  // Without a VideoControl interface this stays at number 0 with no units, and Answer then gives
  // ENOENT for every query that no set failure has caught.
  UvcDriverHandler::ControlInterface vc;
  bool inControl = false;
  std::size_t offset = descriptors.empty() ? 0 : descriptors[0];  // past the device descriptor
  while (offset + 2 <= descriptors.size()) {
    const std::uint8_t* d = descriptors.data() + offset;
    const std::size_t length = d[0];
    // A length below 2 cannot cover its own header, and 0 would keep the loop on the same offset
    // for good. A descriptor reaching past the end stops the walk; the units found so far are
    // kept.
    if (length < 2 || offset + length > descriptors.size()) break;
    if (d[1] == usb::kDescriptorInterface && length >= 9) {
      // Set anew at each interface descriptor, because class-specific subtypes are only unique
      // within a subclass: the extension unit's number means a format descriptor under
      // VideoStreaming.
      inControl = d[5] == usb::kClassVideo && d[6] == usb::uvc::kSubClassVideoControl;
      if (inControl) vc.number = d[2];
    } else if (inControl && d[1] == usb::uvc::kCsInterface && length >= 24 &&
               d[2] == UVC_VC_EXTENSION_UNIT) {
      // The pin list has variable length and shifts what follows. With 1 pin, the bitmap's size is
      // at byte 23 and the bitmap starts at byte 24; a size larger than the descriptor is cut off
      // at its end.
      const std::size_t pins = d[21];
      if (22 + pins < length) {
        const std::size_t size = d[22 + pins];
        UvcDriverHandler::ExtensionUnit unit;
        unit.id = d[3];
        for (std::size_t i = 0; i < size && 23 + pins + i < length; ++i) {
          unit.bmControls.push_back(d[23 + pins + i]);
        }
        vc.units.push_back(unit);
      }
    }
    offset += length;
  }
  return vc;
}

// Request sends stalls to StallErrno, so the stall case here is reached only when the read of the
// error code stalls too.
int ErrnoOf(std::uint32_t result) {
  switch (result) {
    case usbresult::kSuccess: return 0;
    case usbresult::kPipeStalled: return EPIPE;
    case usbresult::kNoDevice: return ENODEV;
    default: return EIO;
  }
}

}  // namespace

// The camera is kept by reference and must outlive the handler. Its descriptors are read only
// here, so a later change to them is not noticed.
UvcDriverHandler::UvcDriverHandler(virtualbus::VirtualCamera& camera, KernelGeneration kernel)
    : camera_(camera),
      kernel_(kernel),
      controlInterface_(ParseControlInterface(camera.Descriptors())),
      base_(umockdev_ioctl_base_new()) {
  g_signal_connect(base_, "handle-ioctl", G_CALLBACK(&UvcDriverHandler::OnIoctl), this);
}

UvcDriverHandler::~UvcDriverHandler() {
  {
    // Orders the worker's last answer before the teardown: the program waits for an answer
    // through umockdev's socket, which no sanitizer counts as synchronisation.
    std::lock_guard<std::mutex> lock(mutex_);
  }
  // Unref drops only this object's reference, and a testbed may still hold base_. Disconnecting
  // first keeps a later ioctl from calling into a destroyed handler.
  g_signal_handlers_disconnect_by_data(base_, this);
  g_object_unref(base_);
}

void UvcDriverHandler::FailWith(std::optional<int> error) {
  std::lock_guard<std::mutex> lock(mutex_);
  failure_ = error;
}

// Returns a copy, so a test can go through it while umockdev's thread adds more queries.
std::vector<UvcDriverHandler::Query> UvcDriverHandler::Queries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queries_;
}

// FALSE leaves an ioctl to umockdev's other handling. Every path that returns TRUE must have
// completed the client first, or the program would wait for its answer.
gboolean UvcDriverHandler::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
  if (umockdev_ioctl_client_get_request(client) != UVCIOC_CTRL_QUERY) return FALSE;
  auto* handler = static_cast<UvcDriverHandler*>(self);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  GError* error = nullptr;
  UMockdevIoctlData* request =
      umockdev_ioctl_data_resolve(arg, 0, sizeof(uvc_xu_control_query), &error);
  if (request == nullptr) {
    g_clear_error(&error);
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return TRUE;
  }
  uvc_xu_control_query query;
  std::memcpy(&query, request->data, sizeof(query));
  UMockdevIoctlData* buffer = nullptr;
  // A query of size 0 has no buffer to fetch, and Answer gets a null pointer. It passes the size
  // check only if the control's length is 0 too, so no byte is written through it.
  if (query.size > 0) {
    buffer = umockdev_ioctl_data_resolve(request, offsetof(uvc_xu_control_query, data), query.size,
                                         &error);
    if (buffer == nullptr) {
      g_clear_error(&error);
      g_object_unref(request);
      umockdev_ioctl_client_complete(client, -1, EFAULT);
      return TRUE;
    }
  }
  const int result = handler->Answer({query.unit, query.selector, query.query, query.size},
                                     buffer != nullptr ? buffer->data : nullptr);
  umockdev_ioctl_client_complete(client, result == 0 ? 0 : -1, result);
  if (buffer != nullptr) g_object_unref(buffer);
  g_object_unref(request);
  return TRUE;
}

int UvcDriverHandler::Answer(const Query& query, std::uint8_t* data) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded before any check, so Queries() also lists the queries that FailWith or the checks
  // below refuse. Those that ended in EFAULT never get here.
  queries_.push_back(query);
  if (failure_) return *failure_;

  const ExtensionUnit* unit = nullptr;
  for (const auto& candidate : controlInterface_.units) {
    if (candidate.id == query.unit) unit = &candidate;
  }
  if (unit == nullptr || query.selector == 0) return ENOENT;
  // Selectors count from 1 and bits from 0: selector 10 is bit 9, so byte 1, mask 0x02. A selector
  // beyond the bitmap counts as undeclared.
  const unsigned bit = query.selector - 1u;
  if (bit / 8 >= unit->bmControls.size() || (unit->bmControls[bit / 8] & (1u << (bit % 8))) == 0) {
    return ENOENT;
  }

  // The driver learns the control's flags and length from the camera on first use.
  std::uint8_t info = 0;
  std::uint8_t length[2] = {};
  // Neither answer is kept, so both requests precede each query that passes the bitmap check, and
  // a failure of either becomes the query's result.
  if (const int e = Request(UVC_GET_INFO, query.unit, query.selector, 1, &info); e != 0) return e;
  if (const int e = Request(UVC_GET_LEN, query.unit, query.selector, 2, length); e != 0) return e;
  // Little-endian, as USB sends it: bytes 0x40 0x01 are 320.
  const std::uint16_t controlSize = static_cast<std::uint16_t>(length[0] | (length[1] << 8));

  std::uint16_t size = controlSize;
  std::uint8_t required = 0;
  switch (query.query) {
    case UVC_GET_CUR:
    case UVC_GET_MIN:
    case UVC_GET_MAX:
    case UVC_GET_RES:
    case UVC_GET_DEF:
      required = 0x01;  // GET supported
      break;
    case UVC_SET_CUR:
      required = 0x02;  // SET supported
      break;
    // GET_LEN and GET_INFO have fixed sizes whatever the control's length, and leave required at
    // 0, so they pass the flag check on any control.
    case UVC_GET_LEN: size = 2; break;
    case UVC_GET_INFO: size = 1; break;
    default: return EINVAL;
  }
  // The size must match exactly and is checked before the flags: 16 bytes for a 32-byte control
  // give ENOBUFS even if the control does not support the request.
  if (size != query.size) return ENOBUFS;
  if ((info & required) != required) return EBADRQC;
  return Request(query.query, query.unit, query.selector, size, data);
}

int UvcDriverHandler::Request(std::uint8_t bRequest, std::uint8_t unit, std::uint8_t selector,
                              std::uint16_t size, std::uint8_t* data) {
  ControlSetup setup;
  setup.bmRequestType = bRequest == UVC_SET_CUR ? usb::kClassInterfaceOut : usb::kClassInterfaceIn;
  setup.bRequest = bRequest;
  // Selector and unit go in the high bytes, the interface in the low byte of wIndex: selector 2 of
  // unit 3 on interface 0 gives wValue 0x0200 and wIndex 0x0300.
  setup.wValue = static_cast<std::uint16_t>(selector << 8);
  setup.wIndex = static_cast<std::uint16_t>((unit << 8) | controlInterface_.number);
  setup.wLength = size;
  std::uint16_t transferred = 0;
  const std::uint32_t result = camera_.HandleControl(setup, data, transferred);
  if (result == usbresult::kPipeStalled) return StallErrno();
  if (result != usbresult::kSuccess) return ErrnoOf(result);
  // Short answers are zero-filled, as the driver does (GET_INFO excepted: that is an error).
  if (transferred < size) {
    if (bRequest == UVC_GET_INFO) return EIO;
    std::memset(data + transferred, 0, size - transferred);
  }
  return 0;
}

// Calls the camera directly and not through Request, which would come back here if this read
// stalled as well.
int UvcDriverHandler::StallErrno() {
  // GET_CUR of the interface's own control (entity 0), one byte.
  ControlSetup setup;
  setup.bmRequestType = usb::kClassInterfaceIn;
  setup.bRequest = UVC_GET_CUR;
  setup.wValue = static_cast<std::uint16_t>(usb::uvc::kVcRequestErrorCodeControl << 8);
  setup.wIndex = controlInterface_.number;
  setup.wLength = 1;
  std::uint8_t code = 0;
  std::uint16_t transferred = 0;
  const std::uint32_t result = camera_.HandleControl(setup, &code, transferred);
  if (result != usbresult::kSuccess) return ErrnoOf(result);
  // Without its one byte there is no code to translate, so the plain stall errno stands.
  if (transferred != 1) return EPIPE;
  return UvcvideoStallErrno(kernel_, code);
}

}  // namespace zentrova::platform::linuxhost::testing
