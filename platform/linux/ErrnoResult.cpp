#include "platform/linux/ErrnoResult.h"

#include <cerrno>

#include "platform/UsbHost.h"

namespace zentrova::platform::linuxhost {

// errno                          result         why
// 0                              kSuccess
// ENOENT                         kPipeStalled   uvcvideo knows no such extension unit or selector;
//                                               a camera refuses such a request with a STALL
// EBADRQC                        kPipeStalled   the control's GET_INFO rules the request out
// EPIPE, ERANGE, EREMOTE, EILSEQ kPipeStalled   the camera stalled; uvcvideo names its reason
// EINVAL, ENOBUFS, EFAULT        kBadArgument   request code or length refused by the driver
// ENODEV, ESHUTDOWN, ENXIO       kNoDevice      the camera has left the bus
// EIO, EPROTO, EOVERFLOW         kError         the transfer itself failed
// ETIMEDOUT                      kTimeout
// EBUSY                          kNotResponding the camera reports it is not ready
// EACCES, EPERM                  kNotPermitted  no access rights to the node
// ENOTTY and anything else       kUnsupported   the node does not carry such requests
std::uint32_t UsbResultFromErrno(int error) {
  switch (error) {
    case 0:
      return usbresult::kSuccess;
    case ENOENT:
    case EBADRQC:
    case EPIPE:
    case ERANGE:
    case EREMOTE:
    case EILSEQ:
      return usbresult::kPipeStalled;
    case EINVAL:
    case ENOBUFS:
    case EFAULT:
      return usbresult::kBadArgument;
    case ENODEV:
    case ESHUTDOWN:
    case ENXIO:
      return usbresult::kNoDevice;
    case EIO:
    case EPROTO:
    case EOVERFLOW:
      return usbresult::kError;
    case ETIMEDOUT:
      return usbresult::kTimeout;
    case EBUSY:
      return usbresult::kNotResponding;
    case EACCES:
    case EPERM:
      return usbresult::kNotPermitted;
    default:
      return usbresult::kUnsupported;
  }
}

}  // namespace zentrova::platform::linuxhost
