// Arrivals and removals through udev's monitor, with uevents sent by a umockdev testbed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/linux/LinuxUsbHost.h"
#include "tests/platform/linux/FakeUsbTree.h"
#include "tests/platform/linux/Testbed.h"

namespace zentrova::platform::linuxhost {
namespace {

using testing::FakeUsbDevice;

// Collects a watch's events; tests wait for the one they expect, never for a fixed time.
class EventLog {
 public:
  // Runs inside the watch callback, so the list is guarded against the test thread that reads it
  // in WaitFor and Events.
  void Add(const UsbEvent& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
    changed_.notify_all();
  }
  // The events once `count` have arrived, or what arrived within the time limit.
  std::vector<UsbEvent> WaitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested before sleeping, so events that came before the call count too.
    // After a timeout the shorter list is returned, and the caller's size assertion reports the
    // failure.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return events_.size() >= count; });
    return events_;
  }
  std::vector<UsbEvent> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<UsbEvent> events_;
};

// The name serves as both the last path element and the serial's suffix: "1-2.3" gives the serial
// "ZC-1-2.3". The device sits directly below the root hub of bus 1, even when its name contains a
// further port.
FakeUsbDevice Device(const std::string& name, std::uint16_t product, unsigned devnum) {
  FakeUsbDevice device;
  device.devpath = testing::RootHubDevpath(1) + "/" + name;
  device.vendorId = ZOVA_VENDOR_ID;
  device.productId = product;
  device.bcdDevice = 0x0203;
  device.devnum = devnum;
  device.serial = "ZC-" + name;
  device.product = "Corso";
  return device;
}

class UsbHotplugWatchTest : public ::testing::Test {
 protected:
  // The hub goes in first because the path of each device the tests add lies below it.
  void SetUp() override { testbed.Add(UsbDeviceRecord(testing::RootHub(1))); }

  // Declared before host, so the testbed is constructed first and destroyed last, and the host
  // never outlives the devices it looks at.
  testing::Testbed testbed;
  LinuxUsbHost host;
};

TEST_F(UsbHotplugWatchTest, ArrivalCarriesTheDeviceAndEarlierDevicesAreNotReported) {
  testbed.Add(UsbDeviceRecord(Device("1-1", 0x0881, 2)));  // before the watch
  EventLog log;
  // The callback refers to log, which is declared first so that the watch is destroyed before it.
  auto watch = host.Watch([&](const UsbEvent& event) { log.Add(event); });
  ASSERT_NE(watch, nullptr);

  testbed.Add(UsbDeviceRecord(Device("1-2.3", 0x088B, 3)));
  const auto events = log.WaitFor(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, UsbEvent::Kind::Arrival);
  EXPECT_EQ(events[0].device.vendorId, ZOVA_VENDOR_ID);
  EXPECT_EQ(events[0].device.productId, 0x088B);
  EXPECT_EQ(events[0].device.bcdDevice, 0x0203);
  // The bus number fills the top byte and each port takes one hex digit after it: bus 1, ports 2
  // and 3 give 0x0123, followed by zeros.
  EXPECT_EQ(events[0].device.locationId, 0x01230000u);
  EXPECT_EQ(events[0].device.serialNumber, "ZC-1-2.3");
  // There is one ancestor, the root hub, since no device "1-2" was added between the two.
  ASSERT_EQ(events[0].device.ancestors.size(), 1u);
  EXPECT_EQ(events[0].device.ancestors[0].productId, 0x0002);

  // The arrival names the same attachment that enumeration shows.
  const auto devices = host.Enumerate();
  EXPECT_TRUE(std::any_of(devices.begin(), devices.end(), [&](const UsbDeviceInfo& device) {
    return device.instanceId == events[0].device.instanceId;
  }));
}

TEST_F(UsbHotplugWatchTest, RemovalTakesTheIdsFromTheEventOnceSysfsIsGone) {
  const FakeUsbDevice camera = Device("1-4", 0x0881, 7);
  testbed.Add(UsbDeviceRecord(camera));
  // Taken while the attributes still exist, to provide the instance id that the removal must
  // match.
  const auto before = host.Enumerate();
  EventLog log;
  auto watch = host.Watch([&](const UsbEvent& event) { log.Add(event); });
  ASSERT_NE(watch, nullptr);

  // By the time a removal is read, the kernel has taken the attribute files away.
  for (const char* name :
       {"idVendor", "idProduct", "bcdDevice", "serial", "product", "busnum", "devnum"}) {
    testbed.RemoveAttribute(camera.devpath, name);
  }
  // Sent by hand with the device still in the testbed; the device itself is taken out only after
  // the checks.
  testbed.Uevent(camera.devpath, "remove");
  const auto events = log.WaitFor(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, UsbEvent::Kind::Removal);
  // These values can no longer be read from the attribute files, so the watch must get them
  // another way.
  EXPECT_EQ(events[0].device.vendorId, ZOVA_VENDOR_ID);
  EXPECT_EQ(events[0].device.productId, 0x0881);
  EXPECT_EQ(events[0].device.bcdDevice, 0x0203);
  EXPECT_EQ(events[0].device.locationId, 0x01400000u);
  const bool sameAttachment =
      std::any_of(before.begin(), before.end(), [&](const UsbDeviceInfo& device) {
        return device.instanceId == events[0].device.instanceId;
      });
  EXPECT_TRUE(sameAttachment);
  testbed.Remove(camera.devpath);
}

TEST_F(UsbHotplugWatchTest, DroppedWatchDeliversNothingMore) {
  EventLog stopped;
  EventLog running;
  auto first = host.Watch([&](const UsbEvent& event) { stopped.Add(event); });
  auto second = host.Watch([&](const UsbEvent& event) { running.Add(event); });
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Dropped before the device is added, so the new arrival has only the second watch to go to.
  first.reset();

  testbed.Add(UsbDeviceRecord(Device("1-5", 0x0881, 9)));
  ASSERT_EQ(running.WaitFor(1).size(), 1u);  // the event was sent, and seen by the live watch
  EXPECT_TRUE(stopped.Events().empty());
}

TEST_F(UsbHotplugWatchTest, WatchDroppedFromItsOwnCallbackStops) {
  std::unique_ptr<IUsbWatch> watch;
  std::mutex mutex;
  std::condition_variable done;
  int calls = 0;
  EventLog sentinel;
  // This watch stays alive throughout and shows when each event has been delivered.
  auto other = host.Watch([&](const UsbEvent& event) { sentinel.Add(event); });
  {
    // The callback takes the same mutex, so it cannot reset watch before the assignment below has
    // finished.
    std::lock_guard<std::mutex> lock(mutex);
    watch = host.Watch([&](const UsbEvent&) {
      std::lock_guard<std::mutex> inner(mutex);
      ++calls;
      watch.reset();  // must neither deadlock nor deliver again
      done.notify_all();
    });
    ASSERT_NE(watch, nullptr);
  }
  testbed.Add(UsbDeviceRecord(Device("1-6", 0x0881, 10)));
  {
    std::unique_lock<std::mutex> lock(mutex);
    // Waiting for the first call ensures that the watch has been dropped before the second device
    // is added.
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return calls > 0; }));
  }
  testbed.Add(UsbDeviceRecord(Device("1-7", 0x0881, 11)));
  // Two events at the sentinel prove that the second arrival was sent; without this, an unchanged
  // call count could merely mean that nothing had happened yet.
  ASSERT_EQ(sentinel.WaitFor(2).size(), 2u);
  // The callback writes calls and watch under this mutex, so they are read under it as well.
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(watch, nullptr);
}

}  // namespace
}  // namespace zentrova::platform::linuxhost
