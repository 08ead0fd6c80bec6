// The device layer against the virtual camera: the same descriptors and requests a real camera
// gives, on a bus whose topology the scenario sets.
#include <gtest/gtest.h>

#include "device/CameraPin.h"
#include "device/UvcCamera.h"
#include "device/UvcDeviceFactory.h"
#include "device/ZVCUVCInterface.h"
#include "platform/virtual/VirtualBus.h"
#include "platform/virtual/VirtualCamera.h"
#include "tests/platform/support/ScopedHost.h"

namespace zentrova::uvc {
namespace {

using platform::virtualbus::VirtualBus;
using Bytes = std::vector<std::uint8_t>;

const util::UsbId kCameraId{util::kMakerVendorId, 0x0881};
const std::vector<std::uint16_t> kTaskParents = {0x088B, 0x088D, 0x088C, 0xFFFF};
const std::vector<std::uint16_t> kThreeHubs = {0x088B, 0x088D, 0x088C};
const util::guid kDeviceInfo("69678ee4-410f-40db-a850-7420d7d8240e");
const util::guid kTestDebug("1f5d4ca9-de11-4487-840d-50933c8ec8d1");
const util::guid kAitCustom("23e49ed0-1178-4f31-ae52-d2fb8a8d3b48");
const util::guid kPeripheral("ffe52d21-8030-4e2c-82d9-f587d00540bd");

std::shared_ptr<VirtualBus> Bus(const std::string& scenario) {
  std::string error;
  std::shared_ptr<VirtualBus> bus = VirtualBus::FromText(scenario, error);
  EXPECT_NE(bus, nullptr) << error;
  return bus;
}

// Cameras below each excluded hub (one behind an ordinary hub, two levels down) and one
// attached directly, in that enumeration order.
const char* kHubsScenario = R"({"timeScale": 0, "devices": [
  {"id": "table", "kind": "hub", "productId": "0x088B"},
  {"id": "camTable", "parent": "table", "serial": "UNDER-TABLE"},
  {"id": "tv", "kind": "hub", "productId": "0x088D"},
  {"id": "camTv", "parent": "tv", "serial": "UNDER-TV"},
  {"id": "split", "kind": "hub", "productId": "0x088C"},
  {"id": "plain", "kind": "hub", "vendorId": "0x05E3", "productId": "0x0610", "parent": "split"},
  {"id": "camSplit", "parent": "plain", "serial": "UNDER-SPLIT"},
  {"id": "camDirect", "serial": "DIRECT", "productName": "Corso"}
]})";

std::string SerialOfOpened(const std::vector<std::uint16_t>& parents) {
  auto device = UvcCamera::FindDeviceWithParent(kCameraId, parents);
  return device ? device->GetDevicePath() : "(none)";
}

TEST(VirtualCameraAccess, ParentRuleOverTheBusTopology) {
  auto bus = Bus(kHubsScenario);
  platform::testing::ScopedHost scoped(bus);

  EXPECT_EQ(SerialOfOpened(kTaskParents), "DIRECT");
  EXPECT_EQ(SerialOfOpened(kThreeHubs), "UNDER-TABLE");
  EXPECT_EQ(SerialOfOpened({0x088B, 0x088D}), "(none)");

  ASSERT_TRUE(bus->Unplug("camDirect"));
  ASSERT_TRUE(bus->Unplug("camTable"));
  ASSERT_TRUE(bus->Unplug("camTv"));
  EXPECT_EQ(SerialOfOpened(kTaskParents), "(none)");  // only the one two levels below 0x088C left
  EXPECT_EQ(SerialOfOpened(kThreeHubs), "UNDER-SPLIT");

  ASSERT_TRUE(bus->Replug("camDirect"));
  EXPECT_EQ(SerialOfOpened(kTaskParents), "DIRECT");
}

TEST(VirtualCameraAccess, CameraBelowAnOrdinaryHubIsOpened) {
  auto bus = Bus(R"({"devices": [
    {"id": "hub", "kind": "hub", "vendorId": "0x05E3", "productId": "0x0610"},
    {"id": "cam", "parent": "hub", "serial": "BEHIND-PLAIN-HUB"}]})");
  platform::testing::ScopedHost scoped(bus);
  EXPECT_EQ(SerialOfOpened(kTaskParents), "BEHIND-PLAIN-HUB");
}

class VirtualCameraControls : public ::testing::Test {
 protected:
  void Load(const std::string& cameraFields) {
    bus_ = Bus(
        R"({"timeScale": 0, "devices": [{"id": "cam", "serial": "CS-1", "productName": "Zentrova Corso")" +
        cameraFields + "}]}");
    scoped_ = std::make_unique<platform::testing::ScopedHost>(bus_);
    device_ = UvcDeviceFactory().CreateUvcDeviceWithParent(kCameraId, kTaskParents);
    ASSERT_NE(device_, nullptr);
  }
  Bytes Read(const util::guid& unit, std::uint8_t selector) {
    Bytes data;
    const util::Result result = device_->GetXuControl(unit, selector, data);
    EXPECT_TRUE(result) << result.ToString();
    return data;
  }

  std::shared_ptr<VirtualBus> bus_;
  std::unique_ptr<platform::testing::ScopedHost> scoped_;
  std::unique_ptr<IUvcDevice> device_;
};

TEST_F(VirtualCameraControls, VersionControlsReturnTheirLengths) {
  Load(R"(, "video": "2.3.100", "ble": "3.7", "eeprom": {"version": "1.4", "brand": "zentrova"})");
  EXPECT_EQ(device_->GetFriendlyName(), "Zentrova Corso");
  EXPECT_EQ(Read(kDeviceInfo, 1), (Bytes{3, 2, 100, 0}));  // minor, major, build
  EXPECT_EQ(Read(kDeviceInfo, 3), (Bytes{4, 1}));          // the 2-byte GET_LEN on unit 8
  EXPECT_EQ(Read(kDeviceInfo, 12), (Bytes{3, 7, 0}));
}

TEST_F(VirtualCameraControls, ReplyLengthIsWhateverTheCameraReports) {
  Load(R"(, "video": "2.3.100", "faults": {"replyLength": {"IXU_FIRMWARE_VERSION": 5}})");
  EXPECT_EQ(Read(kDeviceInfo, 1).size(), 5u);
}

TEST_F(VirtualCameraControls, EepromWindowWritesThenReads) {
  Load(R"(, "eeprom": {"version": "1.4", "brand": "zentrova"})");
  ASSERT_TRUE(device_->SetXuControl(kTestDebug, 3, {0x21, 0x01}));
  EXPECT_EQ(Read(kTestDebug, 4), (Bytes{0xBB}));
  ASSERT_TRUE(device_->SetXuControl(kTestDebug, 3, {0x00, 0x00}));
  EXPECT_EQ(Read(kTestDebug, 4), (Bytes{0xAA}));
}

TEST_F(VirtualCameraControls, UndeclaredUnitFailsWithoutCode) {
  Load(R"(, "faults": {"missingUnits": ["AIT_CUSTOM"]})");
  Bytes data;
  const util::Result result = device_->GetXuControl(kAitCustom, 5, data);
  EXPECT_FALSE(result);
  EXPECT_EQ(result.GetError(), 0u);
  EXPECT_TRUE(Read(kDeviceInfo, 1).size() == 4u);  // the other units still answer
}

TEST_F(VirtualCameraControls, RefusedControlCarriesTheStall) {
  Load("");
  Bytes data = {9};
  ::testing::internal::CaptureStdout();
  const util::Result result = device_->GetXuControl(kDeviceInfo, 30, data);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(result.GetError(), platform::usbresult::kPipeStalled);
  EXPECT_NE(printed.find("ControlRequest Failed with Error="), std::string::npos);
  EXPECT_EQ(data, (Bytes{9}));
}

TEST_F(VirtualCameraControls, EmptyWriteReachesNoControl) {
  Load("");
  const auto before = bus_->Camera("cam")->Counters().requests;
  EXPECT_TRUE(device_->SetXuControl(kAitCustom, 3, {}));
  EXPECT_EQ(bus_->Camera("cam")->Counters().requests, before);
}

TEST_F(VirtualCameraControls, AfterARebootTheOldHandleFailsAndANewOneWorks) {
  Load(R"(, "video": "2.3.100")");
  ASSERT_TRUE(device_->SetXuControl(kPeripheral, 17, {1, 0, 0, 0}));
  Bytes data;
  ::testing::internal::CaptureStdout();
  const util::Result stale = device_->GetXuControl(kDeviceInfo, 1, data);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(stale.GetError(), platform::usbresult::kNoDevice);

  auto reopened = UvcDeviceFactory().CreateUvcDeviceWithParent(kCameraId, kTaskParents);
  ASSERT_NE(reopened, nullptr);
  EXPECT_TRUE(reopened->GetXuControl(kDeviceInfo, 1, data));
  EXPECT_EQ(data.size(), 4u);
}

// A device of the maker with the camera's ids but no VideoControl interface (its own firmware
// loader, say), listed first: it is neither taken nor counted as a camera.
TEST(VirtualCameraAccess, ADeviceWithoutVideoControlDoesNotHideTheCamera) {
  auto bus = Bus(R"({"timeScale": 0, "devices": [
    {"id": "loader", "kind": "device", "productId": "0x0881", "serial": "NOT-A-CAMERA"},
    {"id": "cam", "serial": "CAMERA"}]})");
  platform::testing::ScopedHost scoped(bus);
  EXPECT_EQ(SerialOfOpened(kTaskParents), "CAMERA");
  CameraPin pin;
  bool multiple = true;
  auto device = UvcCamera::FindPinnedDevice(kCameraId, kTaskParents, pin, multiple);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetDevicePath(), "CAMERA");
  EXPECT_FALSE(multiple);
  ASSERT_TRUE(bus->Unplug("cam"));
  EXPECT_EQ(SerialOfOpened(kTaskParents), "(none)");
}

// The lookups of one run, as the tasks make them while cameras come and go on the bus.
TEST(VirtualCameraAccess, APinnedLookupStaysWithItsCamera) {
  auto bus = Bus(R"({"timeScale": 0, "devices": [
    {"id": "ahead", "serial": "AHEAD"},
    {"id": "table", "kind": "hub", "productId": "0x088B"},
    {"id": "camTable", "parent": "table", "serial": "UNDER-TABLE"},
    {"id": "cam", "serial": "PINNED"}]})");
  platform::testing::ScopedHost scoped(bus);
  ASSERT_TRUE(bus->Unplug("ahead"));
  CameraPin pin;
  bool multiple = false;
  const auto opened = [&]() -> std::string {
    auto device = UvcCamera::FindPinnedDevice(kCameraId, kTaskParents, pin, multiple);
    return device ? device->GetDevicePath() : "(none)";
  };

  // The camera below the table hub is not one the tasks take, nor one that counts.
  EXPECT_EQ(opened(), "PINNED");
  EXPECT_FALSE(multiple);

  // A camera comes back on the port ahead of the pinned one: it is seen, not taken.
  ASSERT_TRUE(bus->Replug("ahead"));
  EXPECT_EQ(opened(), "PINNED");
  EXPECT_TRUE(multiple);

  // The pinned camera reboots (a new attachment, same port) and is found again.
  {
    auto device = UvcCamera::FindPinnedDevice(kCameraId, kTaskParents, pin, multiple);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->SetXuControl(kPeripheral, 17, {1, 0, 0, 0}));
  }
  EXPECT_EQ(bus->Camera("cam")->Counters().reboots, 1u);
  EXPECT_EQ(opened(), "PINNED");

  // It comes back on another port: found by its serial.
  ASSERT_TRUE(bus->Unplug("cam"));
  EXPECT_EQ(opened(), "(none)");  // away: the other camera is not taken meanwhile
  EXPECT_FALSE(multiple);
  std::string error;
  ASSERT_TRUE(bus->Plug(R"({"id": "cam", "serial": "PINNED", "locationId": "0x14900000"})", error))
      << error;
  EXPECT_EQ(opened(), "PINNED");

  // Once released, the next lookup takes the first camera again.
  pin.Release();
  EXPECT_EQ(opened(), "AHEAD");
}

TEST(VirtualCameraAccess, DescriptorsDeclareEveryCatalogueUnit) {
  auto bus = Bus(R"({"devices": [{"id": "cam"}]})");
  platform::testing::ScopedHost scoped(bus);
  std::string serial, name;
  auto uvc = ZVCUVCInterface::CreateUVCInterfaceWithParent(util::kMakerVendorId, 0x0881,
                                                           kTaskParents, serial, name);
  ASSERT_NE(uvc, nullptr);
  ASSERT_FALSE(uvc->IsUnusable());
  using namespace platform::virtualbus;
  for (CameraUnit unit : {CameraUnit::TestDebug, CameraUnit::DeviceInfo, CameraUnit::AitCustom,
                          CameraUnit::PeripheralControl}) {
    EXPECT_EQ(uvc->GetUnitIDFromGUID(CameraUnitGuid(unit)), CameraUnitId(unit))
        << CameraUnitName(unit);
  }
}

}  // namespace
}  // namespace zentrova::uvc
