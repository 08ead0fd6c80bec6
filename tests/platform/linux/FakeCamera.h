#pragma once
// The virtual camera model as the kernel would show it with uvcvideo bound: the USB device
// with the model's descriptors, its video interfaces and video nodes, optionally below a hub.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/virtual/VirtualCamera.h"
#include "tests/platform/linux/FakeUsbTree.h"
#include "tests/platform/linux/Testbed.h"

namespace zentrova::platform::linuxhost::testing {

// Main firmware 2.2.100, BLE 3.7, EEPROM 1.4 of the "zentrova" brand.
virtualbus::CameraState CameraWithFirmware();

struct CameraTree {
  std::optional<std::uint16_t> hubProductId;  // a hub of the maker between root hub and camera
  std::vector<FakeInterface> interfaces{{0, 0x0E, 0x01}, {1, 0x0E, 0x02}};
  // The capture node (index 0) and the metadata node (index 1), as /dev/video<minor>; the
  // metadata node comes first in sysfs, so picking by position would take the wrong one.
  struct Node {
    int minor;
    int index;
  };
  std::vector<Node> nodes{{2, 1}, {3, 0}};
  std::uint8_t nodeInterface = 0;
};

// The capture node of the default tree.
inline const std::string kCaptureNode = "/dev/video3";

// Adds root hub 1, the hub when asked for, and the camera; returns the camera's devpath.
std::string AddCamera(Testbed& testbed, const virtualbus::VirtualCamera& camera,
                      const CameraTree& tree);

}  // namespace zentrova::platform::linuxhost::testing
