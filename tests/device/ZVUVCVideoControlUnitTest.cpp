/*
 * Checks property reads, writes and size queries of ZVUVCVideoControlUnit, which works on top of a
 * ZVCUVCInterface with a fake USB device underneath. SetUp finds the camera through the installed
 * fake host, builds the unit over the resulting interface and clears the request log, so tests see
 * only their own transfers. A classRequest callback plays the device's answer, and the logged
 * setup packets show which selector, unit, interface and length arrived. The argument tests also
 * fix which check wins when several apply, and that refused calls send nothing.
 */
#include "device/ZVUVCVideoControlUnit.h"

#include <gtest/gtest.h>

#include "device/UsbId.h"
#include "tests/device/DescriptorBytes.h"
#include "tests/platform/support/FakeUsbHost.h"
#include "tests/platform/support/ScopedHost.h"

namespace zentrova::uvc {
namespace {

using testing::Bytes;
using testing::ConfigBuilder;
using testing::DeviceDescriptor;

class ControlUnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UsbDeviceInfo info;
    info.vendorId = util::kMakerVendorId;
    info.productId = 0x0881;
    // The video control interface has number 1, not 0, so that the tests can see it in the low
    // byte of wIndex.
    device_ = host_->Add(
        info, DeviceDescriptor(util::kMakerVendorId, 0x0881, 0x0100),
        {ConfigBuilder()
             .Interface(1, 14, 1)
             .ExtensionUnit(8, "69678ee4-410f-40db-a850-7420d7d8240e", 12, {1}, {0xFF, 0x0F})
             .Build()});
    std::string serial, name;
    interface_ = ZVCUVCInterface::CreateUVCInterface(util::kMakerVendorId, 0x0881, serial, name);
    ASSERT_NE(interface_, nullptr);
    unit_ = std::make_unique<ZVUVCVideoControlUnit>(*interface_);
    device_->requests.clear();
  }

  // Declared before scoped_, whose initializer needs it. unit_ comes after interface_ and is
  // therefore destroyed before it.
  std::shared_ptr<platform::testing::FakeUsbHost> host_ =
      std::make_shared<platform::testing::FakeUsbHost>();
  platform::testing::ScopedHost scoped_{host_};
  std::shared_ptr<platform::testing::FakeDevice> device_;
  std::unique_ptr<ZVCUVCInterface> interface_;
  std::unique_ptr<ZVUVCVideoControlUnit> unit_;
};

// The two interface objects are distinct but share one device, and the unit's own object has its
// own filled table, as the GUID lookup shows.
TEST_F(ControlUnitTest, BuildsItsOwnInterfaceOverTheSameDevice) {
  EXPECT_NE(&unit_->Interface(), interface_.get());
  EXPECT_EQ(unit_->Interface().getDeviceInterface(), interface_->getDeviceInterface());
  EXPECT_EQ(unit_->Interface().GetUnitIDFromGUID("69678EE4-410F-40DB-A850-7420D7D8240E"), 8);
}

struct LengthCase {
  int selector;
  int unit;
  std::uint16_t wLength;
};

class GetLenLength : public ControlUnitTest, public ::testing::WithParamInterface<LengthCase> {};

// The size query asks for two bytes for selectors 1 and 3 of unit 8 and for four bytes otherwise.
// Both parts of the key count: selector 3 on unit 9 and selector 1 on unit 4 use four.
TEST_P(GetLenLength, FollowsTheTwoOrFourRule) {
  const LengthCase& c = GetParam();
  device_->classRequest = [](const platform::ControlSetup& setup, std::uint8_t* data,
                             std::uint16_t& transferred) {
    // Answer 0x0120 in every byte the host asked for; the rest of the value stays zero.
    const std::uint8_t answer[4] = {0x20, 0x01, 0x00, 0x00};
    for (int i = 0; i < setup.wLength; ++i) data[i] = answer[i];
    transferred = setup.wLength;
    return platform::usbresult::kSuccess;
  };
  // The non-zero start value shows that the whole result is replaced: if a two-byte answer
  // overwrote only the low half, this would end as 0xDEAD0120.
  std::uint32_t size = 0xDEADBEEF;
  ASSERT_EQ(unit_->Get_UVCX_Property_Size(c.selector, &size, c.unit), 0u);
  EXPECT_EQ(size, 0x0120u);
  ASSERT_EQ(device_->requests.size(), 1u);
  const auto& setup = device_->requests[0];
  EXPECT_EQ(setup.bmRequestType, 0xA1);
  EXPECT_EQ(setup.bRequest, 0x85);
  EXPECT_EQ(setup.wValue, c.selector << 8);
  // For unit 8 this is 0x0801, with the interface number in the low byte.
  EXPECT_EQ(setup.wIndex, (c.unit << 8) | 1);
  EXPECT_EQ(setup.wLength, c.wLength);
}

INSTANTIATE_TEST_SUITE_P(Cases, GetLenLength,
                         ::testing::Values(LengthCase{1, 8, 2}, LengthCase{3, 8, 2},
                                           LengthCase{2, 8, 4}, LengthCase{12, 8, 4},
                                           LengthCase{3, 9, 4}, LengthCase{1, 4, 4},
                                           LengthCase{5, 4, 4}));

TEST_F(ControlUnitTest, GetLenValueIsLittleEndianAcrossFourBytes) {
  device_->classRequest = [](const platform::ControlSetup& setup, std::uint8_t* data,
                             std::uint16_t& transferred) {
    const std::uint8_t answer[4] = {0x78, 0x56, 0x34, 0x12};
    for (int i = 0; i < setup.wLength; ++i) data[i] = answer[i];
    transferred = setup.wLength;
    return platform::usbresult::kSuccess;
  };
  std::uint32_t size = 0;
  // Selector 2 of unit 8 uses the four-byte form, so all bytes of the answer count: 78 56 34 12
  // gives 0x12345678.
  ASSERT_EQ(unit_->Get_UVCX_Property_Size(2, &size, 8), 0u);
  EXPECT_EQ(size, 0x12345678u);
}

TEST_F(ControlUnitTest, FailedGetLenLeavesTheSizeAlone) {
  device_->classRequest = [](const platform::ControlSetup&, std::uint8_t*, std::uint16_t&) {
    return platform::usbresult::kPipeStalled;
  };
  // The size is written only on success, so the caller's 77 must survive. The capture merely keeps
  // the expected error message out of the test output.
  std::uint32_t size = 77;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(unit_->Get_UVCX_Property_Size(2, &size, 8), platform::usbresult::kPipeStalled);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(size, 77u);
}

TEST_F(ControlUnitTest, UnitMinusOneAndMissingArguments) {
  std::uint8_t data[4] = {};
  std::uint32_t length = 4;
  // Unit -1 is tested before the arguments, and the size query passes it on.
  EXPECT_EQ(unit_->Set_UVCX_Property(1, 4, data, -1), 0xE00002C7u);
  EXPECT_EQ(unit_->Set_UVCX_Property(1, 4, nullptr, -1), 0xE00002C7u);
  EXPECT_EQ(unit_->Get_UVCX_Property(1, &length, data, -1), 0xE00002C7u);
  EXPECT_EQ(unit_->Get_UVCX_Property(1, nullptr, nullptr, -1), 0xE00002C7u);
  EXPECT_EQ(unit_->Get_UVCX_Property_Size(1, &length, -1), 17u);
  // The size query checks its pointer before the unit reaches the interface, so null gives 8 and
  // not 17. The reads and writes above do it the other way round.
  EXPECT_EQ(unit_->Get_UVCX_Property_Size(1, nullptr, -1), 8u);

  EXPECT_EQ(unit_->Set_UVCX_Property(1, 4, nullptr, 8), 8u);
  EXPECT_EQ(unit_->Get_UVCX_Property(1, nullptr, data, 8), 8u);
  EXPECT_EQ(unit_->Get_UVCX_Property(1, &length, nullptr, 8), 8u);
  EXPECT_EQ(unit_->Get_UVCX_Property_Size(1, nullptr, 8), 8u);
  EXPECT_TRUE(device_->requests.empty());
}

TEST_F(ControlUnitTest, GetCurAndSetCurMoveTheGivenLength) {
  device_->classRequest = [](const platform::ControlSetup& setup, std::uint8_t* data,
                             std::uint16_t& transferred) {
    // Only a read fills the buffer; for a write it holds the caller's bytes, which must arrive
    // unchanged in sentData.
    if (setup.bRequest == 0x81) {
      for (int i = 0; i < setup.wLength; ++i) data[i] = static_cast<std::uint8_t>(0x10 + i);
    }
    transferred = setup.wLength;
    return platform::usbresult::kSuccess;
  };
  std::uint8_t in[3] = {};
  std::uint32_t length = 3;
  // Reading takes the length through a pointer, writing takes it by value and ahead of the data.
  // In both cases it becomes wLength.
  ASSERT_EQ(unit_->Get_UVCX_Property(12, &length, in, 8), 0u);
  EXPECT_EQ(in[0], 0x10);
  EXPECT_EQ(in[2], 0x12);
  std::uint8_t out[2] = {0xAB, 0xCD};
  ASSERT_EQ(unit_->Set_UVCX_Property(3, 2, out, 8), 0u);
  ASSERT_EQ(device_->requests.size(), 2u);
  EXPECT_EQ(device_->requests[0].bRequest, 0x81);
  EXPECT_EQ(device_->requests[0].wLength, 3);
  EXPECT_EQ(device_->requests[1].bRequest, 0x01);
  EXPECT_EQ(device_->requests[1].bmRequestType, 0x21);
  EXPECT_EQ(device_->sentData.back(), (Bytes{0xAB, 0xCD}));
}

TEST_F(ControlUnitTest, OverAnUnusableInterfaceThereIsNoInterface) {
  // Set after SetUp, so interface_ is already open and only the interface created next is
  // affected.
  device_->openInterfaceResult = platform::usbresult::kNotFound;
  std::string serial, name;
  auto unusable = ZVCUVCInterface::CreateUVCInterface(util::kMakerVendorId, 0x0881, serial, name);
  ASSERT_TRUE(unusable->IsUnusable());
  // An unusable interface hands out a null device, so the unit's own interface has none either.
  // That explains the message, which is the one printed for an interface built over null.
  ZVUVCVideoControlUnit unit(*unusable);
  std::uint8_t data[4] = {};
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(unit.Set_UVCX_Property(1, 4, data, 8), 0xE00002C7u);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\nH264CameraControl Error: No interface Found");
}

}  // namespace
}  // namespace zentrova::uvc
