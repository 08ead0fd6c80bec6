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

}  // namespace
}  // namespace zentrova::platform::linuxhost
