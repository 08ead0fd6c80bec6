/*
 * Checks BCDReader against a fake USB host installed for each test. Device lookups must match
 * vendor and product together, and the hub queries must report nothing even with a matching device
 * attached.
 */
#include "device/BCDReader.h"

#include <gtest/gtest.h>

#include "tests/platform/support/FakeUsbHost.h"
#include "tests/platform/support/ScopedHost.h"

namespace zentrova::util {
namespace {

platform::UsbDeviceInfo Device(std::uint16_t vendor, std::uint16_t product, std::uint16_t bcd) {
  platform::UsbDeviceInfo info;
  info.vendorId = vendor;
  info.productId = product;
  info.bcdDevice = bcd;
  return info;
}

TEST(BCDReaderTest, ReadsTheFirstMatchingDeviceOrZero) {
  auto host = std::make_shared<platform::testing::FakeUsbHost>();
  host->Add(Device(0x7E57, 0x0882, 0x0300));
  // This entry has the right product but another vendor, and the one before it the reverse, so
  // matching on a single id would return 0x0400 or 0x0300 instead of 0x0210.
  host->Add(Device(0x046D, 0x0881, 0x0400));
  host->Add(Device(0x7E57, 0x0881, 0x0210));
  host->Add(Device(0x7E57, 0x0881, 0x0999));
  platform::testing::ScopedHost scoped(host);

  std::uint16_t bcd = 0xFFFF;
  EXPECT_TRUE(BCDReader::GetBCDDevice({0x7E57, 0x0881}, bcd));
  EXPECT_EQ(bcd, 0x0210);
  // Reset to a value no device has, which proves that a lookup without a match writes zero and
  // still returns true.
  bcd = 0xFFFF;
  EXPECT_TRUE(BCDReader::GetBCDDevice({0x7E57, 0x0A0A}, bcd));
  EXPECT_EQ(bcd, 0);
}

TEST(BCDReaderTest, HubQueriesAreEmpty) {
  auto host = std::make_shared<platform::testing::FakeUsbHost>();
  host->Add(Device(0x05E3, 0x0610, 0x0100));
  platform::testing::ScopedHost scoped(host);
  EXPECT_FALSE(BCDReader::IsHubPresent(0x05E3, 0x0610));
  BCDReader::Handle hub = BCDReader::EnumerateHub(0x05E3, 0x0610);
  EXPECT_EQ(hub, nullptr);
  std::uint16_t bcd = 0;
  EXPECT_FALSE(BCDReader::EnumerateHubPorts(hub, 0x05E3, 0x0610, 1, bcd));
  EXPECT_FALSE(BCDReader::GetBcdFromHubPorts(hub, 0x05E3, 0x0610, bcd));
}

}  // namespace
}  // namespace zentrova::util
