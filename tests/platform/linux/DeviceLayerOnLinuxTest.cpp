// The device layer's camera access (descriptor walk, unit lookup by GUID, GET_LEN rule, parent
// rule) running on the Linux host over a umockdev camera: the same virtual camera model the
// virtual bus carries, reached through sysfs and UVCIOC_CTRL_QUERY instead.
#include <gtest/gtest.h>

#include <memory>

#include "device/Guid.h"
#include "device/UvcDeviceFactory.h"
#include "platform/UsbHost.h"
#include "platform/linux/LinuxUsbHost.h"
#include "tests/platform/linux/FakeCamera.h"
#include "tests/platform/linux/UvcDriverHandler.h"

namespace zentrova::platform::linuxhost {
namespace {

using virtualbus::CameraUnit;
using virtualbus::CameraUnitGuid;

const std::vector<std::uint16_t> kExcludedHubs = {0x088B, 0x088D, 0x088C, 0xFFFF};

class DeviceLayerOnLinuxTest : public ::testing::Test {
 protected:
  void SetUp() override { SetHost(std::make_shared<LinuxUsbHost>()); }
  void TearDown() override { SetHost(nullptr); }

  std::unique_ptr<uvc::IUvcDevice> OpenCamera(const testing::CameraTree& tree) {
    testing::AddCamera(testbed, camera, tree);
    testbed.AttachIoctl(testing::kCaptureNode, driver.Base());
    return uvc::UvcDeviceFactory().CreateUvcDeviceWithParent({util::kMakerVendorId, 0x0881},
                                                             kExcludedHubs);
  }

  testing::Testbed testbed;
  virtualbus::VirtualCamera camera{testing::CameraWithFirmware()};
  testing::UvcDriverHandler driver{camera, testing::KernelGeneration::Linux6_12};
};

TEST_F(DeviceLayerOnLinuxTest, ReadsAndWritesExtensionUnitControlsByGuid) {
  auto device = OpenCamera(testing::CameraTree{});
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetDevicePath(), "ZC8810042");
  EXPECT_EQ(device->GetFriendlyName(), "Corso Camera");

  const util::guid deviceInfo(CameraUnitGuid(CameraUnit::DeviceInfo));
  std::vector<std::uint8_t> version;
  ASSERT_TRUE(device->GetXuControl(deviceInfo, 1, version));  // IXU_FIRMWARE_VERSION
  EXPECT_EQ(version, (std::vector<std::uint8_t>{2, 2, 100, 0}));
  ASSERT_TRUE(device->GetXuControl(deviceInfo, 3, version));  // IXU_EEPROM_VERSION
  const auto eeprom = camera.State().eeprom;
  EXPECT_EQ(version, (std::vector<std::uint8_t>{eeprom[0x0F], eeprom[0x10]}));

  const util::guid testDebug(CameraUnitGuid(CameraUnit::TestDebug));
  ASSERT_TRUE(device->SetXuControl(testDebug, 3, {0x21, 0x01}));  // TXU_EEPROM_ADDRESS
  std::vector<std::uint8_t> brand;
  ASSERT_TRUE(device->GetXuControl(testDebug, 4, brand));  // TXU_EEPROM_ACCESS
  EXPECT_EQ(brand, std::vector<std::uint8_t>{virtualbus::kBrandZentrova});
}

TEST_F(DeviceLayerOnLinuxTest, ParentRuleSeesTheHubsAboveTheCamera) {
  EXPECT_EQ(OpenCamera(testing::CameraTree{0x088B}), nullptr);
}

TEST_F(DeviceLayerOnLinuxTest, CameraBelowAnotherHubIsOpened) {
  EXPECT_NE(OpenCamera(testing::CameraTree{0x05E3}), nullptr);
}

// The maker's device with the camera's ids but only a vendor-specific interface (a firmware
// loader, say) on the port before the camera: its descriptors in sysfs tell it is not a camera.
TEST_F(DeviceLayerOnLinuxTest, ADeviceWithoutVideoControlBeforeTheCameraIsPassedOver) {
  testing::FakeUsbDevice loader;
  loader.devpath = testing::RootHubDevpath(1) + "/1-1";
  loader.vendorId = util::kMakerVendorId;
  loader.productId = 0x0881;
  loader.devnum = 3;
  loader.serial = "LOADER";
  const std::uint8_t vendor = static_cast<std::uint8_t>(util::kMakerVendorId & 0xFF);
  const std::uint8_t vendorHigh = static_cast<std::uint8_t>(util::kMakerVendorId >> 8);
  // Laid out by descriptor.
  // clang-format off
  loader.descriptors = {18, 1, 0x00, 0x02, 0, 0, 0, 64, vendor, vendorHigh, 0x81, 0x08, 0x00, 0x01,
                        1, 2, 3, 1,
                        9, 2, 18, 0, 1, 1, 0, 0x80, 50,
                        9, 4, 0, 0, 0, 0xFF, 0, 0, 0};
  // clang-format on
  testing::AddCamera(testbed, camera, testing::CameraTree{});  // on port 2, with the root hub
  testbed.Add(testing::UsbDeviceRecord(loader));
  testbed.Add(testing::UsbInterfaceRecord(loader.devpath, {0, 0xFF, 0}));
  testbed.AttachIoctl(testing::kCaptureNode, driver.Base());

  // The loader is enumerated first, so only its descriptors keep it from being taken.
  const auto devices = Host()->Enumerate();
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[1].serialNumber, "LOADER");
  auto device = uvc::UvcDeviceFactory().CreateUvcDeviceWithParent({util::kMakerVendorId, 0x0881},
                                                                  kExcludedHubs);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetDevicePath(), "ZC8810042");
}

}  // namespace
}  // namespace zentrova::platform::linuxhost
