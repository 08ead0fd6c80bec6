#pragma once
// Turns the errno of a failed Linux call on a camera into a platform result code: the same
// errno means one thing from opening a device file and another from uvcvideo's control query.
#include <cstdint>

namespace zentrova::platform::linuxhost {

// For opening or reading one of the camera's files (the sysfs descriptors, the video node).
std::uint32_t UsbResultFromFileErrno(int error);
// For a UVCIOC_CTRL_QUERY that failed on a video node already open.
std::uint32_t UsbResultFromControlErrno(int error);

}  // namespace zentrova::platform::linuxhost
