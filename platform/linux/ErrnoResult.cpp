#include "platform/linux/ErrnoResult.h"

#include <cerrno>

#include "platform/UsbHost.h"

namespace zentrova::platform::linuxhost {

namespace {

struct ErrnoRow {
  int error;
  std::uint32_t file;     // from open() or read() of a device file
  std::uint32_t control;  // from UVCIOC_CTRL_QUERY on the open node
};

// Access rights are checked when the node is opened; once it is open, uvcvideo's errnos speak
// of the camera. After a STALL the driver reads the camera's request error code (the
// VideoControl interface's VC_REQUEST_ERROR_CODE_CONTROL) and answers with an errno of its
// choice, which has changed between kernel generations (Debian 12's kernels):
//
//   request error code        6.1       6.12
//   1 not ready               EBUSY     EBUSY
//   2 wrong state             EILSEQ    EACCES
//   3 power                   EREMOTE   EREMOTE
//   4 out of range            ERANGE    ERANGE
//   5 invalid unit            EIO       EIO
//   6 invalid control         EIO       EIO
//   7 invalid request         EIO       EIO
//   8 invalid value in range  EINVAL    EINVAL
//   0, reserved, unreadable   EPIPE     EPIPE
//
// Each of those is the camera refusing the request: the stalled-transfer code other hosts give.
// EINVAL is also the driver's answer to a query it cannot take (an unknown request code); that
// reading stays, so a camera's code 8 reads as a bad argument.
constexpr ErrnoRow kRows[] = {
    {0, usbresult::kSuccess, usbresult::kSuccess},
    // The camera refused (a STALL), by its request error code or without one.
    {EPIPE, usbresult::kError, usbresult::kPipeStalled},
    {EBUSY, usbresult::kNotResponding, usbresult::kPipeStalled},
    {EILSEQ, usbresult::kError, usbresult::kPipeStalled},
    {EACCES, usbresult::kNotPermitted, usbresult::kPipeStalled},
    {EREMOTE, usbresult::kError, usbresult::kPipeStalled},
    {ERANGE, usbresult::kError, usbresult::kPipeStalled},
    {EIO, usbresult::kError, usbresult::kPipeStalled},
    // A host controller may report a STALL handshake as a protocol error.
    {EPROTO, usbresult::kError, usbresult::kPipeStalled},
    // uvcvideo knows no such unit or selector (bmControls), or the control's GET_INFO rules the
    // request out: a camera refuses either with a STALL.
    {ENOENT, usbresult::kNotFound, usbresult::kPipeStalled},
    {EBADRQC, usbresult::kError, usbresult::kPipeStalled},
    // Request code or length refused by the driver.
    {EINVAL, usbresult::kBadArgument, usbresult::kBadArgument},
    {ENOBUFS, usbresult::kError, usbresult::kBadArgument},
    {EFAULT, usbresult::kBadArgument, usbresult::kBadArgument},
    // The camera has left the bus.
    {ENODEV, usbresult::kNoDevice, usbresult::kNoDevice},
    {ENXIO, usbresult::kNoDevice, usbresult::kNoDevice},
    {ESHUTDOWN, usbresult::kNoDevice, usbresult::kNoDevice},
    {EOVERFLOW, usbresult::kError, usbresult::kError},  // babble: the transfer itself failed
    {ETIMEDOUT, usbresult::kTimeout, usbresult::kTimeout},
    // Not uvcvideo's: a security module refused the call.
    {EPERM, usbresult::kNotPermitted, usbresult::kNotPermitted},
    // The node does not carry such requests (a node of another driver).
    {ENOTTY, usbresult::kError, usbresult::kUnsupported},
};

const ErrnoRow* RowOf(int error) {
  for (const ErrnoRow& row : kRows) {
    if (row.error == error) return &row;
  }
  return nullptr;
}

}  // namespace

std::uint32_t UsbResultFromFileErrno(int error) {
  const ErrnoRow* row = RowOf(error);
  return row != nullptr ? row->file : usbresult::kError;
}

std::uint32_t UsbResultFromControlErrno(int error) {
  const ErrnoRow* row = RowOf(error);
  return row != nullptr ? row->control : usbresult::kUnsupported;
}

}  // namespace zentrova::platform::linuxhost
