#pragma once
// The camera's descriptors, built from the catalogue: the device descriptor's fields and the
// configuration (interface association, VideoControl with its terminals and extension units, one
// VideoStreaming interface with one YUY2 format), and the streaming parameters it proposes.
#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "platform/UsbConstants.h"
#include "platform/virtual/CameraState.h"
#include "platform/virtual/StandardDevice.h"

namespace zentrova::platform::virtualbus {

// The probe and commit block of the VideoStreaming interface, in its UVC 1.1 length.
using StreamingParameters = std::array<std::uint8_t, usb::uvc::kProbeLength11>;

DeviceDescriptorFields CameraDeviceFields(const CameraState& state);
// The whole configuration descriptor; the units in `missing` are left out.
std::vector<std::uint8_t> CameraConfiguration(const std::set<CameraUnit>& missing);
// The streaming negotiation block the camera proposes: its one format and frame at 30 frames/s.
StreamingParameters DefaultProbe();

}  // namespace zentrova::platform::virtualbus
