#include "device/UvcCamera.h"

#include <gtest/gtest.h>

#include <map>

#include "device/UvcDeviceFactory.h"
#include "tests/device/DescriptorBytes.h"
#include "tests/platform/support/FakeUsbHost.h"
#include "tests/platform/support/ScopedHost.h"

namespace zentrova::uvc {
namespace {

using testing::Bytes;
using testing::ConfigBuilder;
using testing::DeviceDescriptor;

constexpr std::uint16_t kCamera = 0x0881;
const util::UsbId kCameraId{util::kMakerVendorId, kCamera};
const std::vector<std::uint16_t> kTaskParents = {0x088B, 0x088D, 0x088C, 0xFFFF};
const util::guid kDeviceInfo("69678ee4-410f-40db-a850-7420d7d8240e");
const util::guid kAitCustom("23E49ED0-1178-4f31-AE52-D2FB8A8D3B48");
const util::guid kPeripheral("ffe52d21-8030-4e2c-82d9-f587d00540bd");

// Control values by (unit id, selector); GET_LEN answers their size.
struct Controls {
  std::map<std::pair<int, int>, Bytes> values;
  std::map<int, std::uint32_t> failures;  // bRequest -> code

  std::uint32_t operator()(const platform::ControlSetup& setup, std::uint8_t* data,
                           std::uint16_t& transferred) {
    if (auto it = failures.find(setup.bRequest); it != failures.end()) return it->second;
    const std::pair<int, int> key{setup.wIndex >> 8, setup.wValue >> 8};
    Bytes& value = values[key];
    if (setup.bRequest == 0x85) {
      const std::uint32_t size = static_cast<std::uint32_t>(value.size());
      for (int i = 0; i < setup.wLength; ++i) data[i] = static_cast<std::uint8_t>(size >> (8 * i));
    } else if (setup.bRequest == 0x81) {
      for (int i = 0; i < setup.wLength; ++i)
        data[i] = i < static_cast<int>(value.size()) ? value[i] : 0;
    } else if (setup.bRequest == 0x01) {
      value.assign(data, data + setup.wLength);
    }
    transferred = setup.wLength;
    return platform::usbresult::kSuccess;
  }
};

class UvcCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UsbDeviceInfo info;
    info.vendorId = util::kMakerVendorId;
    info.productId = kCamera;
    info.serialNumber = "CS-\xC3\xA9-0042";
    info.productName = "Zentrova Corso";
    camera_ = host_->Add(
        info, DeviceDescriptor(util::kMakerVendorId, kCamera, 0x0100),
        {ConfigBuilder()
             .Interface(0, 14, 1)
             .ExtensionUnit(8, "69678ee4-410f-40db-a850-7420d7d8240e", 12, {1}, {0xFF, 0x0F})
             .ExtensionUnit(4, "23e49ed0-1178-4f31-ae52-d2fb8a8d3b48", 24, {8}, {0x3F})
             .ExtensionUnit(6, "23e49ed0-1178-4f31-ae52-d2fb8a8d3b48", 24, {8}, {0x3F})
             .Build()});
    controls_ = std::make_shared<Controls>();
    camera_->classRequest = [controls = controls_](const platform::ControlSetup& setup,
                                                   std::uint8_t* data, std::uint16_t& transferred) {
      return (*controls)(setup, data, transferred);
    };
  }

  std::unique_ptr<IUvcDevice> Open() {
    auto device = UvcDeviceFactory().CreateUvcDeviceWithParent(kCameraId, kTaskParents);
    camera_->requests.clear();
    return device;
  }

  std::shared_ptr<platform::testing::FakeUsbHost> host_ =
      std::make_shared<platform::testing::FakeUsbHost>();
  platform::testing::ScopedHost scoped_{host_};
  std::shared_ptr<platform::testing::FakeDevice> camera_;
  std::shared_ptr<Controls> controls_;
};

TEST_F(UvcCameraTest, CarriesIdsAndRegistryTexts) {
  auto device = Open();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->GetUsbId().vendorId, util::kMakerVendorId);
  EXPECT_EQ(device->GetUsbId().productId, kCamera);
  EXPECT_EQ(device->GetDevicePath(), "CS-\xC3\xA9-0042");
  EXPECT_EQ(device->GetFriendlyName(), "Zentrova Corso");
}

TEST_F(UvcCameraTest, NoMatchingCameraGivesNothing) {
  EXPECT_EQ(
      UvcDeviceFactory().CreateUvcDeviceWithParent({util::kMakerVendorId, 0x0882}, kTaskParents),
      nullptr);
  EXPECT_EQ(UvcCamera::FindDeviceWithParent(kCameraId, {0x088B}), nullptr);
}

TEST_F(UvcCameraTest, ReadReturnsExactlyTheReportedLength) {
  controls_->values[{8, 1}] = {0x02, 0x03, 0x64, 0x00};
  auto device = Open();
  for (std::size_t before : {0u, 2u, 9u}) {
    std::vector<std::uint8_t> data(before, 0xEE);
    ASSERT_TRUE(device->GetXuControl(kDeviceInfo, 1, data)) << before;
    EXPECT_EQ(data, (Bytes{0x02, 0x03, 0x64, 0x00})) << before;
  }
  // GET_LEN (2 bytes for selector 1 on unit 8), then GET_CUR of the reported 4 bytes.
  ASSERT_GE(camera_->requests.size(), 2u);
  EXPECT_EQ(camera_->requests[0].bRequest, 0x85);
  EXPECT_EQ(camera_->requests[0].wLength, 2);
  EXPECT_EQ(camera_->requests[1].bRequest, 0x81);
  EXPECT_EQ(camera_->requests[1].wLength, 4);
  EXPECT_EQ(camera_->requests[1].wIndex, 8 << 8);
}

TEST_F(UvcCameraTest, UnknownUnitFailsWithoutCodeAndSendsNothing) {
  auto device = Open();
  std::vector<std::uint8_t> data = {1, 2, 3};
  const util::Result read = device->GetXuControl(kPeripheral, 17, data);
  EXPECT_FALSE(read);
  EXPECT_EQ(read.GetError(), 0u);
  EXPECT_EQ(data, (Bytes{1, 2, 3}));
  const util::Result write = device->SetXuControl(kPeripheral, 17, {1, 0, 0, 0});
  EXPECT_FALSE(write);
  EXPECT_EQ(write.GetError(), 0u);
  EXPECT_TRUE(camera_->requests.empty());
}

TEST_F(UvcCameraTest, FailedReadStepsCarryTheRequestCode) {
  controls_->values[{8, 1}] = {0x02, 0x03, 0x64, 0x00};
  auto device = Open();
  std::vector<std::uint8_t> data = {7};
  ::testing::internal::CaptureStdout();
  controls_->failures = {{0x85, platform::usbresult::kPipeStalled}};
  const util::Result lengthFailed = device->GetXuControl(kDeviceInfo, 1, data);
  controls_->failures = {{0x81, platform::usbresult::kNoDevice}};
  const util::Result readFailed = device->GetXuControl(kDeviceInfo, 1, data);
  ::testing::internal::GetCapturedStdout();

  EXPECT_FALSE(lengthFailed);
  EXPECT_EQ(lengthFailed.GetError(), platform::usbresult::kPipeStalled);
  EXPECT_FALSE(readFailed);
  EXPECT_EQ(readFailed.GetError(), platform::usbresult::kNoDevice);
  EXPECT_EQ(data, (Bytes{7}));
}

TEST_F(UvcCameraTest, ZeroLengthControlReadsAsMissingBuffer) {
  controls_->values[{8, 2}] = {};
  auto device = Open();
  std::vector<std::uint8_t> data = {7};
  const util::Result result = device->GetXuControl(kDeviceInfo, 2, data);
  EXPECT_EQ(result.GetError(), 8u);
  EXPECT_EQ(data, (Bytes{7}));
}

TEST_F(UvcCameraTest, WriteGoesToTheFirstUnitOfItsGuid) {
  auto device = Open();
  const Bytes command = {0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
  ASSERT_TRUE(device->SetXuControl(kAitCustom, 4, command));
  ASSERT_EQ(camera_->requests.size(), 1u);
  EXPECT_EQ(camera_->requests[0].bRequest, 0x01);
  EXPECT_EQ(camera_->requests[0].wIndex, 4 << 8);  // unit 4, not its twin 6
  EXPECT_EQ(camera_->requests[0].wValue, 4 << 8);
  EXPECT_EQ(camera_->sentData.back(), command);
}

TEST_F(UvcCameraTest, EmptyWriteSucceedsWithoutTransfer) {
  auto device = Open();
  EXPECT_TRUE(device->SetXuControl(kAitCustom, 3, {}));
  EXPECT_TRUE(camera_->requests.empty());
}

struct WriteCase {
  std::uint32_t code;
  bool ok;
};

class WriteResult : public UvcCameraTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteResult, NonNegativeCodesCountAsSuccess) {
  auto device = Open();
  controls_->failures = {{0x01, GetParam().code}};
  ::testing::internal::CaptureStdout();
  const util::Result result = device->SetXuControl(kAitCustom, 3, Bytes(32, 0x5A));
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("ControlRequest Failed with Error="), std::string::npos);
  EXPECT_EQ(static_cast<bool>(result), GetParam().ok);
  EXPECT_EQ(result.GetError(), GetParam().ok ? 0u : GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Codes, WriteResult,
                         ::testing::Values(WriteCase{platform::usbresult::kPipeStalled, false},
                                           WriteCase{platform::usbresult::kNoDevice, false},
                                           WriteCase{0x80000000u, false}, WriteCase{5, true},
                                           WriteCase{0x7FFFFFFFu, true}));

TEST_F(UvcCameraTest, CameraWithoutUsableInterfaceOpensButHasNoUnits) {
  camera_->openInterfaceResult = platform::usbresult::kNotFound;
  auto device = Open();
  ASSERT_NE(device, nullptr);
  std::vector<std::uint8_t> data;
  const util::Result result = device->GetXuControl(kDeviceInfo, 1, data);
  EXPECT_FALSE(result);
  EXPECT_EQ(result.GetError(), 0u);
}

TEST_F(UvcCameraTest, UnpluggedCameraFailsWithTheTransferError) {
  auto device = Open();
  controls_->failures = {{0x85, platform::usbresult::kNoDevice},
                         {0x01, platform::usbresult::kNoDevice}};
  std::vector<std::uint8_t> data;
  ::testing::internal::CaptureStdout();
  const util::Result read = device->GetXuControl(kDeviceInfo, 1, data);
  const util::Result write = device->SetXuControl(kAitCustom, 4, Bytes(8, 0));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(read.GetError(), platform::usbresult::kNoDevice);
  EXPECT_EQ(write.GetError(), platform::usbresult::kNoDevice);
}

}  // namespace
}  // namespace zentrova::uvc
