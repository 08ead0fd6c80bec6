/*
 * Fills a testbed with device records for a virtual camera: a root hub, an optional second hub,
 * the camera, its interfaces and its video nodes. Parents are added before children, so that each
 * devpath's parent is already there. The camera's identity and descriptors are taken from the
 * model itself, so a change there shows up here.
 */
#include "tests/platform/linux/FakeCamera.h"

namespace zentrova::platform::linuxhost::testing {

virtualbus::CameraState CameraWithFirmware() {
  virtualbus::CameraState state;
  state.serial = "ZC8810042";
  state.productName = "Corso Camera";
  state.video = {2, 2, 100};
  state.ble = {3, 7};
  state.eeprom = virtualbus::BuildEeprom(1, 4, virtualbus::kBrandZentrova);
  return state;
}

std::string AddCamera(Testbed& testbed, const virtualbus::VirtualCamera& camera,
                      const CameraTree& tree) {
  testbed.Add(UsbDeviceRecord(RootHub(1)));
  std::string parent = RootHubDevpath(1);
  // Bus 1, port 2. Below a hub in port 1 the name becomes 1-1.2, port 2 of that hub, and the
  // devpath gains the hub's own part, 1-1.
  std::string name = "1-2";
  if (tree.hubProductId) {
    FakeUsbDevice hub;
    hub.devpath = parent + "/1-1";
    hub.vendorId = ZOVA_VENDOR_ID;
    hub.productId = *tree.hubProductId;
    hub.devnum = 2;
    testbed.Add(UsbDeviceRecord(hub));
    parent = hub.devpath;
    name = "1-1.2";
  }
  const virtualbus::CameraState state = camera.State();
  FakeUsbDevice device;
  device.devpath = parent + "/" + name;
  device.vendorId = state.vendorId;
  device.productId = state.productId;
  device.bcdDevice = state.bcdDevice;
  device.devnum = 4;
  device.serial = state.serial;
  device.product = state.productName;
  device.descriptors = camera.Descriptors();
  testbed.Add(UsbDeviceRecord(device));
  for (const auto& interface : tree.interfaces) {
    testbed.Add(UsbInterfaceRecord(device.devpath, interface));
  }
  for (const auto& node : tree.nodes) {
    testbed.Add(VideoNodeRecord(InterfaceDevpath(device.devpath, tree.nodeInterface), node.minor,
                                node.index));
  }
  return device.devpath;
}

}  // namespace zentrova::platform::linuxhost::testing
