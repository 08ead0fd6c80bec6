#pragma once
// The uvcvideo generations the tests play, and what each hands a program when the camera
// stalls a control request: the errno it picks for the camera's UVC request error code.
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/UsbConstants.h"

namespace zentrova::platform::linuxhost::testing {

enum class KernelGeneration {
  Linux6_1,   // Debian 12's linux-image-amd64
  Linux6_12,  // Debian 12's linux-image-6.12.*+deb12-amd64
};

// "6.1" and "6.12"; nullopt for a series the tests do not know.
inline std::optional<KernelGeneration> KernelGenerationOf(std::string_view series) {
  if (series == "6.1") return KernelGeneration::Linux6_1;
  if (series == "6.12") return KernelGeneration::Linux6_12;
  return std::nullopt;
}

// uvc_query_ctrl() reads the code after a STALL and returns this from UVCIOC_CTRL_QUERY (read
// from the lookup table of each Debian module; the QEMU guest test measures the codes the
// virtual camera gives). A camera whose error code cannot be read gives the transfer's own
// error, EPIPE for a STALL.
constexpr int UvcvideoStallErrno(KernelGeneration kernel, std::uint8_t requestErrorCode) {
  switch (requestErrorCode) {
    case usb::uvc::kErrorNotReady: return EBUSY;
    case usb::uvc::kErrorWrongState: return kernel == KernelGeneration::Linux6_1 ? EILSEQ : EACCES;
    case usb::uvc::kErrorPower: return EREMOTE;
    case usb::uvc::kErrorOutOfRange: return ERANGE;
    case usb::uvc::kErrorInvalidUnit:
    case usb::uvc::kErrorInvalidControl:
    case usb::uvc::kErrorInvalidRequest: return EIO;
    case usb::uvc::kErrorInvalidValue:  // within range
      return EINVAL;
    default:  // kErrorNone (yet a STALL) and the reserved codes
      return EPIPE;
  }
}

}  // namespace zentrova::platform::linuxhost::testing
