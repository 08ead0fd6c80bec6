// Arrivals and removals of the virtual bus reaching handlers through CameraHotplug.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "device/CameraHotplug.h"
#include "device/UsbId.h"
#include "platform/Dispatcher.h"
#include "platform/virtual/VirtualBus.h"
#include "tests/platform/support/ScopedHost.h"

namespace zentrova::util {
namespace {

using platform::virtualbus::VirtualBus;

class Recorder : public IPnpEventHandler {
 public:
  void OnDeviceAdded(const std::string& path) override { events.push_back("+" + path); }
  void OnDeviceRemoved(const std::string& path) override { events.push_back("-" + path); }
  std::vector<std::string> events;
};

class PnpOnVirtualBus : public ::testing::Test {
 protected:
  PnpOnVirtualBus() {
    // Installed before a test body can build its provider, so that events have a queue to go to.
    platform::SetCurrentDispatcher(dispatcher_);
    std::string error;
    // The camera leaves out its product id and gets 0x0881, as the expected paths below show.
    // Neither device names a vendor, and both count as the maker's.
    bus_ = VirtualBus::FromText(R"({"devices": [
      {"id": "hub", "kind": "hub", "productId": "0x088B", "locationId": "0x14100000"},
      {"id": "cam", "parent": "hub", "locationId": "0x14120000"}]})",
                                error);
    // An ASSERT macro returns from the function, which a constructor does not allow, so a scenario
    // that fails to load is reported with EXPECT.
    EXPECT_NE(bus_, nullptr) << error;
    scoped_ = std::make_unique<platform::testing::ScopedHost>(bus_);
  }
  ~PnpOnVirtualBus() override { platform::SetCurrentDispatcher(nullptr); }

  // Waits until the bus has handed every change to the provider, then delivers on this thread.
  void Deliver() {
    // Flushing has to come first. Otherwise RunPending could find the queue still empty and the
    // test would miss events that arrive a moment later.
    bus_->FlushEvents();
    dispatcher_->RunPending();
  }
  void Plug(const std::string& json) {
    std::string error;
    ASSERT_TRUE(bus_->Plug(json, error)) << error;
  }

  std::shared_ptr<platform::QueueDispatcher> dispatcher_ =
      std::make_shared<platform::QueueDispatcher>();
  std::shared_ptr<VirtualBus> bus_;
  std::unique_ptr<platform::testing::ScopedHost> scoped_;
};

std::string Path(std::uint16_t product, std::uint32_t location) {
  return CameraHotplug::GenerateDevicePath(kMakerVendorId, product, location);
}

TEST_F(PnpOnVirtualBus, PresentDevicesRaiseNothingUntilTheyLeave) {
  CameraHotplug provider;
  Recorder recorder;
  provider.RegisterDeviceEventHandler(&recorder);
  Deliver();
  EXPECT_TRUE(recorder.events.empty());

  ASSERT_TRUE(bus_->Unplug("cam"));
  Deliver();
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"-" + Path(0x0881, 0x14120000)}));
}

TEST_F(PnpOnVirtualBus, OnlyTheMakersArrivalsAreReported) {
  CameraHotplug provider;
  Recorder recorder;
  provider.RegisterDeviceEventHandler(&recorder);
  Plug(R"({"id": "mouse", "kind": "device", "vendorId": "0x046D", "productId": "0xC077"})");
  Plug(R"({"id": "pod", "kind": "device", "productId": "0x0890", "locationId": "0xFA120000"})");
  Deliver();
  ASSERT_EQ(recorder.events.size(), 1u);
  EXPECT_EQ(recorder.events[0], "+" + Path(0x0890, 0xFA120000));
  EXPECT_NE(recorder.events[0].find("LOC_-99483648&"), std::string::npos);
}

TEST_F(PnpOnVirtualBus, PullingAHubRemovesWhatIsBelowIt) {
  CameraHotplug provider;
  Recorder recorder;
  provider.RegisterDeviceEventHandler(&recorder);
  ASSERT_TRUE(bus_->Unplug("hub"));
  Deliver();
  std::vector<std::string> expected = {"-" + Path(0x0881, 0x14120000),
                                       "-" + Path(0x088B, 0x14100000)};
  std::sort(expected.begin(), expected.end());
  std::sort(recorder.events.begin(), recorder.events.end());
  EXPECT_EQ(recorder.events, expected);
}

TEST(PnpWithoutHost, ConstructorThrowsWhenTheBusIsUnusable) {
  // What the wiring installs when the scenario cannot be loaded.
  platform::SetHost(nullptr, "cannot read no-such-scenario.json");
  EXPECT_THROW(CameraHotplug provider, std::runtime_error);
  platform::SetHost(nullptr);
}

}  // namespace
}  // namespace zentrova::util
