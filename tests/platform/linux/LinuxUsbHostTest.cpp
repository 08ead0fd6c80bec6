// Enumeration, the parent chain, instance ids, raw descriptors and the descriptor requests of
// the Linux host, against a umockdev sysfs tree.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/linux/LinuxUsbHost.h"
#include "platform/linux/UsbEnumeration.h"
#include "tests/platform/linux/FakeUsbTree.h"
#include "tests/platform/linux/Testbed.h"

namespace zentrova::platform::linuxhost {
namespace {

using testing::FakeUsbDevice;
using testing::Testbed;

// A device with two configurations, so the configuration index is exercised: the first holds
// one interface, the second only its header. The zero bytes must survive the H: line.
std::vector<std::uint8_t> TwoConfigurationDescriptors() {
  // The three blocks start at offsets 0, 18 and 36 and end at 45. The descriptor request test
  // finds its expected bytes by these offsets, so a change of length here must be carried over
  // there.
  return {// device: bcdUSB 2.00, class EF/02/01, ep0 64, vendor 7e57, product 0881, bcd 0100,
          // strings 1/2/3, two configurations
          0x12, 0x01, 0x00, 0x02, 0xEF, 0x02, 0x01, 0x40, 0x57, 0x7E, 0x81, 0x08, 0x00, 0x01, 0x01,
          0x02, 0x03, 0x02,
          // configuration 1: wTotalLength 18, one interface
          0x09, 0x02, 0x12, 0x00, 0x01, 0x01, 0x00, 0x80, 0xFA, 0x09, 0x04, 0x00, 0x00, 0x00, 0x0E,
          0x01, 0x00, 0x00,
          // configuration 2: wTotalLength 9
          0x09, 0x02, 0x09, 0x00, 0x00, 0x02, 0x00, 0x80, 0x32};
}

// The name must fit the bus, as in "1-2" on bus 1: the record takes its path from the name and its
// bus attributes from the number, and nothing here compares the two.
FakeUsbDevice Camera(const std::string& parent, const std::string& name, unsigned bus,
                     unsigned devnum) {
  FakeUsbDevice camera;
  camera.devpath = parent + "/" + name;
  camera.vendorId = ZOVA_VENDOR_ID;
  camera.productId = 0x0881;
  camera.bcdDevice = 0x0100;
  camera.busnum = bus;
  camera.devnum = devnum;
  camera.serial = "ZC8810042";
  camera.product = "Corso Camera";
  camera.descriptors = TwoConfigurationDescriptors();
  return camera;
}

// The pointer leads into the vector passed in and is valid no longer than that vector. Callers
// that pass host.Enumerate() directly copy the device within the same statement, before the
// temporary list is gone.
const UsbDeviceInfo* FindByProduct(const std::vector<UsbDeviceInfo>& devices, std::uint16_t vendor,
                                   std::uint16_t product) {
  const auto found = std::find_if(devices.begin(), devices.end(), [&](const UsbDeviceInfo& d) {
    return d.vendorId == vendor && d.productId == product;
  });
  return found == devices.end() ? nullptr : &*found;
}

// Keeps the order of the chain and the optional wrapper, so an ancestor whose product id is
// unknown would show up as nullopt instead of being skipped.
std::vector<std::optional<std::uint16_t>> AncestorIds(const UsbDeviceInfo& device) {
  std::vector<std::optional<std::uint16_t>> ids;
  for (const auto& ancestor : device.ancestors) ids.push_back(ancestor.productId);
  return ids;
}

TEST(LocationIdTest, BusInTheTopByteThenOneNibblePerPort) {
  struct Case {
    unsigned bus;
    const char* sysname;
    std::uint32_t expected;
  };
  // In "1-2.3" on bus 1, the bus fills the top byte, port 2 the next nibble and port 3 the one
  // after, which gives 0x01230000 with the unused nibbles zero. The bus comes from the first
  // argument, not from the name. Values that do not fit are treated differently: port 16 is held
  // at F, while bus 0x1FF is cut to its low byte FF.
  const Case cases[] = {
      {1, "1-2.3", 0x01230000},         {0x14, "20-2", 0x14200000},
      {1, "usb1", 0x01000000},           // a root hub has no port path
      {2, "2-1.4.3.2.1.5", 0x02143215},  // the deepest tier fills all six nibbles
      {1, "1-2.3:1.0", 0x01230000},      // an interface name ends at its colon
      {3, "3-16", 0x03F00000},           // no nibble holds port 16
      {0x1FF, "511-1", 0xFF100000},      // only a byte of the bus number fits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocationIdFor(c.bus, c.sysname), c.expected) << c.sysname;
  }
}

// The testbed is declared first, so it exists before the host is built and outlives it. Each test
// starts with its own testbed and adds the devices it needs.
class LinuxUsbHostTest : public ::testing::Test {
 protected:
  Testbed testbed;
  LinuxUsbHost host;
};

TEST_F(LinuxUsbHostTest, EnumeratesIdsTextsLocationAndParents) {
  testbed.Add(UsbDeviceRecord(testing::RootHub(1)));
  testbed.Add(UsbDeviceRecord(Camera(testing::RootHubDevpath(1), "1-2", 1, 5)));
  // This device sets neither serial nor product, so its record lacks both attributes; the host
  // must report nullopt for them and not an empty text. Its bus number stays at the default 1,
  // which matches its path.
  FakeUsbDevice other;
  other.devpath = testing::RootHubDevpath(1) + "/1-3";
  other.vendorId = 0x046d;
  other.productId = 0xc52b;
  other.bcdDevice = 0x1211;
  other.devnum = 6;
  testbed.Add(UsbDeviceRecord(other));

  const auto devices = host.Enumerate();
  // The root hub is listed like the other two devices; the host does not filter it out.
  ASSERT_EQ(devices.size(), 3u);
  const UsbDeviceInfo* camera = FindByProduct(devices, ZOVA_VENDOR_ID, 0x0881);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->bcdDevice, 0x0100);
  EXPECT_EQ(camera->serialNumber, "ZC8810042");
  EXPECT_EQ(camera->productName, "Corso Camera");
  EXPECT_EQ(camera->locationId, 0x01200000u);
  // The chain starts with the parent, so the camera's own id is not part of it.
  EXPECT_EQ(AncestorIds(*camera), (std::vector<std::optional<std::uint16_t>>{0x0002}));

  const UsbDeviceInfo* mouse = FindByProduct(devices, 0x046d, 0xc52b);
  ASSERT_NE(mouse, nullptr);
  EXPECT_EQ(mouse->bcdDevice, 0x1211);
  EXPECT_EQ(mouse->serialNumber, std::nullopt);
  EXPECT_EQ(mouse->productName, std::nullopt);
  EXPECT_NE(mouse->instanceId, camera->instanceId);

  const UsbDeviceInfo* root = FindByProduct(devices, 0x1d6b, 0x0002);
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->ancestors.empty());  // the PCI controller above is no USB device
  EXPECT_EQ(root->locationId, 0x01000000u);
}

TEST_F(LinuxUsbHostTest, ParentChainBelowHubsNearestFirst) {
  FakeUsbDevice hub;
  hub.devpath = testing::RootHubDevpath(2) + "/2-1";
  hub.vendorId = ZOVA_VENDOR_ID;
  hub.productId = 0x088B;
  hub.busnum = 2;
  hub.devnum = 2;
  // Copying the outer hub keeps its vendor and bus; the path, product and device number are then
  // replaced, since two devices on one bus cannot share them.
  FakeUsbDevice innerHub = hub;
  innerHub.devpath = hub.devpath + "/2-1.3";
  innerHub.productId = 0x05E3;
  innerHub.devnum = 3;
  testbed.Add(UsbDeviceRecord(testing::RootHub(2)));
  testbed.Add(UsbDeviceRecord(hub));
  testbed.Add(UsbDeviceRecord(innerHub));
  testbed.Add(UsbDeviceRecord(Camera(innerHub.devpath, "2-1.3.4", 2, 4)));

  const auto devices = host.Enumerate();
  const UsbDeviceInfo* camera = FindByProduct(devices, ZOVA_VENDOR_ID, 0x0881);
  ASSERT_NE(camera, nullptr);
  // The name "2-1.3.4" gives bus 2 and the ports 1, 3 and 4, one nibble for each hub level.
  EXPECT_EQ(camera->locationId, 0x02134000u);
  EXPECT_EQ(AncestorIds(*camera),
            (std::vector<std::optional<std::uint16_t>>{0x05E3, 0x088B, 0x0002}));
}

TEST_F(LinuxUsbHostTest, ReenumeratedDeviceIsANewInstanceAndTheOldOneIsGone) {
  // Follows a device that leaves and returns to the same port, the way a camera does when it
  // restarts. Information from an earlier Enumerate() must then stop working and must not lead to
  // the device that took its place.
  const FakeUsbDevice first = Camera(testing::RootHubDevpath(1), "1-2", 1, 5);
  testbed.Add(UsbDeviceRecord(testing::RootHub(1)));
  testbed.Add(UsbDeviceRecord(first));
  const UsbDeviceInfo before = *FindByProduct(host.Enumerate(), ZOVA_VENDOR_ID, 0x0881);
  EXPECT_EQ(host.ReadDescriptors(before), first.descriptors);

  testbed.Remove(first.devpath);
  std::uint32_t error = 0;
  // The old information still names a path, but nothing is there any more: Open() reports
  // kNoDevice, while ReadDescriptors() has no error code and answers with an empty list.
  EXPECT_EQ(host.Open(before, error), nullptr);
  EXPECT_EQ(error, usbresult::kNoDevice);
  EXPECT_TRUE(host.ReadDescriptors(before).empty());

  // Back at the same port, with the next device number the kernel hands out.
  testbed.Add(UsbDeviceRecord(Camera(testing::RootHubDevpath(1), "1-2", 1, 6)));
  const UsbDeviceInfo after = *FindByProduct(host.Enumerate(), ZOVA_VENDOR_ID, 0x0881);
  // The path is the same as before and only the device number went from 5 to 6, so the instance id
  // has to reflect more than the path. The location id depends on the port and stays equal, which
  // lets a caller recognise the same place.
  EXPECT_NE(after.instanceId, before.instanceId);
  EXPECT_EQ(after.locationId, before.locationId);
  // A device is present at this path again, yet the old instance must still be refused.
  EXPECT_EQ(host.Open(before, error), nullptr);
  EXPECT_NE(host.Open(after, error), nullptr);
  EXPECT_EQ(error, usbresult::kSuccess);
}

TEST_F(LinuxUsbHostTest, DescriptorRequestsAreAnsweredFromSysfs) {
  testbed.Add(UsbDeviceRecord(testing::RootHub(1)));
  testbed.Add(UsbDeviceRecord(Camera(testing::RootHubDevpath(1), "1-2", 1, 5)));
  const UsbDeviceInfo camera = *FindByProduct(host.Enumerate(), ZOVA_VENDOR_ID, 0x0881);
  std::uint32_t error = 0;
  // No interface is opened in this test: descriptor requests work on the device alone.
  const auto device = host.Open(camera, error);
  ASSERT_NE(device, nullptr);

  const std::vector<std::uint8_t> all = TwoConfigurationDescriptors();
  struct Case {
    const char* what;
    std::uint16_t wValue;
    std::uint16_t wLength;
    std::uint32_t result;
    std::size_t offset;  // of the expected bytes in the descriptors file
    std::size_t count;
  };
  // The high byte of wValue is the descriptor type and the low byte its index, so 0x0201 asks for
  // the second configuration, found at offset 18 + 18 = 36. A request for 255 bytes ends with the
  // configuration's own 18 and does not run on into the next one. A configuration that does not
  // exist stalls, as on a real device, while strings are not part of the sysfs descriptors and
  // count as unsupported.
  const Case cases[] = {
      {"device descriptor", 0x0100, 18, usbresult::kSuccess, 0, 18},
      {"device descriptor head", 0x0100, 8, usbresult::kSuccess, 0, 8},
      {"configuration 0 head", 0x0200, 4, usbresult::kSuccess, 18, 4},
      {"configuration 0 whole", 0x0200, 18, usbresult::kSuccess, 18, 18},
      {"configuration 0 asked for more", 0x0200, 255, usbresult::kSuccess, 18, 18},
      {"configuration 1", 0x0201, 9, usbresult::kSuccess, 36, 9},
      {"configuration 2 does not exist", 0x0202, 9, usbresult::kPipeStalled, 0, 0},
      {"string descriptor", 0x0301, 255, usbresult::kUnsupported, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> buffer(c.wLength, 0xCC);
    ControlSetup setup;
    // 0x80 and 6 make this a standard GET_DESCRIPTOR request to the device.
    setup.bmRequestType = 0x80;
    setup.bRequest = 6;
    setup.wValue = c.wValue;
    setup.wLength = c.wLength;
    std::uint16_t transferred = 0xFFFF;
    EXPECT_EQ(device->ControlRequest(setup, buffer.data(), transferred), c.result);
    EXPECT_EQ(transferred, c.count);
    // Compares just the bytes that were transferred; where the request fails, the count is 0 and
    // the range is empty.
    EXPECT_TRUE(
        std::equal(all.begin() + c.offset, all.begin() + c.offset + c.count, buffer.begin()));
  }
}

TEST_F(LinuxUsbHostTest, RequestsNoPathCarriesAreUnsupported) {
  testbed.Add(UsbDeviceRecord(testing::RootHub(1)));
  testbed.Add(UsbDeviceRecord(Camera(testing::RootHubDevpath(1), "1-2", 1, 5)));
  const UsbDeviceInfo camera = *FindByProduct(host.Enumerate(), ZOVA_VENDOR_ID, 0x0881);
  std::uint32_t error = 0;
  const auto device = host.Open(camera, error);
  ASSERT_NE(device, nullptr);
  struct Case {
    const char* what;
    ControlSetup setup;
  };
  // The first two are neither descriptor reads nor class requests. The third has the form the
  // extension-unit reads use, but those need the video node that OpenInterface() opens, and this
  // test leaves that step out.
  const Case cases[] = {
      {"SET_CONFIGURATION", {0x00, 9, 1, 0, 0}},
      {"vendor request", {0xC0, 1, 0, 0, 4}},
      {"class request before any interface is open", {0xA1, 0x81, 0x0100, 0x0300, 4}},
  };
  for (const Case& c : cases) {
    std::uint8_t buffer[4] = {};
    std::uint16_t transferred = 0;
    EXPECT_EQ(device->ControlRequest(c.setup, buffer, transferred), usbresult::kUnsupported)
        << c.what;
  }
}

}  // namespace
}  // namespace zentrova::platform::linuxhost
