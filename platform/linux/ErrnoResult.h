#pragma once
// Turns the errno of a failed Linux USB or uvcvideo call into a platform result code.
#include <cstdint>

namespace zentrova::platform::linuxhost {

std::uint32_t UsbResultFromErrno(int error);

}  // namespace zentrova::platform::linuxhost
