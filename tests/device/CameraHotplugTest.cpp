#include "device/CameraHotplug.h"

#include <gtest/gtest.h>

#include <thread>

#include "device/UsbId.h"
#include "platform/Dispatcher.h"
#include "tests/platform/support/FakeUsbHost.h"
#include "tests/platform/support/ScopedHost.h"

namespace zentrova::util {
namespace {

using namespace platform::testing;

struct PathCase {
  unsigned vendor, product, location;
  const char* path;
};

class DevicePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(DevicePath, IsSignedLocationAndLowerHexIds) {
  const PathCase& c = GetParam();
  EXPECT_EQ(CameraHotplug::GenerateDevicePath(c.vendor, c.product, c.location), c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DevicePath,
    ::testing::Values(
        PathCase{0x7E57, 0x0881, 0x14200000, R"(\\?\LOC_337641472&VID_7e57&PID_0881)"},
        PathCase{0xABCD, 0x00AF, 0xFA120000, R"(\\?\LOC_-99483648&VID_abcd&PID_00af)"},
        PathCase{0x0001, 0x0000, 0, R"(\\?\LOC_0&VID_0001&PID_0000)"},
        PathCase{0xFFFF, 0xFFFF, 0xFFFFFFFF, R"(\\?\LOC_-1&VID_ffff&PID_ffff)"}));

// Records the events it receives and the thread they arrive on.
class Recorder : public IPnpEventHandler {
 public:
  void OnDeviceAdded(const std::string& path) override { Record("+" + path); }
  void OnDeviceRemoved(const std::string& path) override { Record("-" + path); }

  std::vector<std::string> events;
  std::vector<std::thread::id> threads;
  std::function<void()> onEvent;

 private:
  void Record(std::string event) {
    events.push_back(std::move(event));
    threads.push_back(std::this_thread::get_id());
    if (onEvent) onEvent();
  }
};

platform::UsbEvent Event(platform::UsbEvent::Kind kind, std::uint16_t vendor, std::uint16_t product,
                         std::uint32_t location) {
  platform::UsbEvent event;
  event.kind = kind;
  event.device.vendorId = vendor;
  event.device.productId = product;
  event.device.locationId = location;
  return event;
}

constexpr auto kArrival = platform::UsbEvent::Kind::Arrival;
constexpr auto kRemoval = platform::UsbEvent::Kind::Removal;

class PnpTest : public ::testing::Test {
 protected:
  PnpTest() { platform::SetCurrentDispatcher(dispatcher_); }
  ~PnpTest() override { platform::SetCurrentDispatcher(nullptr); }

  // Raises the event on another thread, as the host's watch thread does.
  void Raise(const platform::UsbEvent& event) {
    std::thread watcher([&] { host_->Emit(event); });
    watcher.join();
  }
  std::string PathOf(std::uint16_t product, std::uint32_t location) {
    return CameraHotplug::GenerateDevicePath(kMakerVendorId, product, location);
  }

  std::shared_ptr<platform::QueueDispatcher> dispatcher_ =
      std::make_shared<platform::QueueDispatcher>();
  std::shared_ptr<FakeUsbHost> host_ = std::make_shared<FakeUsbHost>();
  ScopedHost scoped_{host_};
};

TEST_F(PnpTest, DeliversTheMakersDevicesOnTheCreatingThread) {
  CameraHotplug provider;
  Recorder recorder;
  provider.RegisterDeviceEventHandler(&recorder);

  Raise(Event(kArrival, kMakerVendorId, 0x0881, 0x14200000));
  Raise(Event(kArrival, 0x046D, 0x0881, 0x14300000));  // another vendor: nothing
  Raise(Event(kRemoval, kMakerVendorId, 0x088B, 0xFA120000));
  EXPECT_TRUE(recorder.events.empty());  // nothing reaches a handler outside its thread

  EXPECT_EQ(dispatcher_->RunPending(), 2u);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"+" + PathOf(0x0881, 0x14200000),
                                                       "-" + PathOf(0x088B, 0xFA120000)}));
  for (const auto& id : recorder.threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(PnpTest, HandlerRegisteredTwiceHearsTwiceUntilUnregisteredOnce) {
  CameraHotplug provider;
  Recorder twice, other;
  EXPECT_TRUE(provider.RegisterDeviceEventHandler(&twice));
  EXPECT_TRUE(provider.RegisterDeviceEventHandler(&other));
  EXPECT_TRUE(provider.RegisterDeviceEventHandler(&twice));

  Raise(Event(kArrival, kMakerVendorId, 0x0881, 1));
  dispatcher_->RunPending();
  EXPECT_EQ(twice.events.size(), 2u);
  EXPECT_EQ(other.events.size(), 1u);

  EXPECT_TRUE(provider.UnregisterDeviceEventHandler(&twice));
  Raise(Event(kRemoval, kMakerVendorId, 0x0881, 1));
  dispatcher_->RunPending();
  EXPECT_EQ(twice.events.size(), 3u);
  EXPECT_EQ(other.events.size(), 2u);

  Recorder stranger;
  EXPECT_TRUE(provider.UnregisterDeviceEventHandler(&twice));
  EXPECT_FALSE(provider.UnregisterDeviceEventHandler(&twice));
  EXPECT_FALSE(provider.UnregisterDeviceEventHandler(&stranger));
  Raise(Event(kArrival, kMakerVendorId, 0x0881, 1));
  dispatcher_->RunPending();
  EXPECT_EQ(twice.events.size(), 3u);
  EXPECT_EQ(other.events.size(), 3u);
}

TEST_F(PnpTest, ChangesDuringADeliveryApplyFromTheNextEvent) {
  CameraHotplug provider;
  Recorder first, second, late;
  first.onEvent = [&] {
    if (first.events.size() != 1) return;
    provider.UnregisterDeviceEventHandler(&second);
    provider.RegisterDeviceEventHandler(&late);
  };
  provider.RegisterDeviceEventHandler(&first);
  provider.RegisterDeviceEventHandler(&second);

  Raise(Event(kArrival, kMakerVendorId, 0x0881, 1));
  dispatcher_->RunPending();
  EXPECT_EQ(second.events.size(), 1u);  // unregistered during the event, still hears it
  EXPECT_TRUE(late.events.empty());     // registered during the event, does not

  Raise(Event(kArrival, kMakerVendorId, 0x0881, 2));
  dispatcher_->RunPending();
  EXPECT_EQ(second.events.size(), 1u);
  EXPECT_EQ(late.events.size(), 1u);
}

TEST_F(PnpTest, StopsWatchingWhenDestroyedAndDropsWhatIsQueued) {
  Recorder recorder;
  {
    CameraHotplug provider;
    provider.RegisterDeviceEventHandler(&recorder);
    EXPECT_TRUE(host_->Watching());
    Raise(Event(kArrival, kMakerVendorId, 0x0881, 1));
  }
  EXPECT_FALSE(host_->Watching());
  dispatcher_->RunPending();
  EXPECT_TRUE(recorder.events.empty());
}

}  // namespace
}  // namespace zentrova::util
