// A whole run as the front ends wire it (controller, camera tasks, bundle images) on a virtual
// camera and a manual clock: the images checked when the run starts are the images the camera
// gets, whatever happens to the files meanwhile.
#include "app/UpdateRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "base/Sha256.h"
#include "platform/UsbHost.h"
#include "platform/virtual/VirtualBus.h"
#include "platform/virtual/VirtualCamera.h"
#include "tests/core/TempBundle.h"
#include "tools/samples/SampleImages.h"

namespace zentrova::fwupdate::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using util::LogLevel;

using Request = std::function<void(const platform::ControlSetup&, const std::uint8_t* data)>;

// Passes everything to the virtual bus, and lets a test act on a request before the camera
// sees it (the test hook that swaps a file at an exact point of the run, not by timing).
class HookedHost : public platform::IUsbHost {
 public:
  explicit HookedHost(std::shared_ptr<platform::IUsbHost> inner) : inner_(std::move(inner)) {}

  void OnRequest(Request hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
  }
  // Changes what an enumeration reports (where a device is, as the kernel would see it).
  void OnEnumerate(std::function<void(std::vector<platform::UsbDeviceInfo>&)> change) {
    std::lock_guard<std::mutex> lock(mutex_);
    enumerate_ = std::move(change);
  }

  std::vector<platform::UsbDeviceInfo> Enumerate() override {
    std::vector<platform::UsbDeviceInfo> devices = inner_->Enumerate();
    std::function<void(std::vector<platform::UsbDeviceInfo>&)> change;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      change = enumerate_;
    }
    if (change) change(devices);
    return devices;
  }
  std::unique_ptr<platform::IUsbDevice> Open(const platform::UsbDeviceInfo& device,
                                             std::uint32_t& error) override {
    auto opened = inner_->Open(device, error);
    if (!opened) return nullptr;
    return std::make_unique<Device>(std::move(opened), *this);
  }
  std::vector<std::uint8_t> ReadDescriptors(const platform::UsbDeviceInfo& device) override {
    return inner_->ReadDescriptors(device);
  }
  std::unique_ptr<platform::IUsbWatch> Watch(
      std::function<void(const platform::UsbEvent&)> callback) override {
    return inner_->Watch(std::move(callback));
  }
  std::vector<platform::PowerSource> PowerSources() override { return inner_->PowerSources(); }

 private:
  class Device : public platform::IUsbDevice {
   public:
    Device(std::unique_ptr<platform::IUsbDevice> inner, HookedHost& host)
        : inner_(std::move(inner)), host_(host) {}
    std::uint32_t OpenInterface(std::uint8_t interfaceClass, std::uint8_t interfaceSubClass,
                                std::uint8_t& interfaceNumber) override {
      return inner_->OpenInterface(interfaceClass, interfaceSubClass, interfaceNumber);
    }
    std::uint32_t ControlRequest(const platform::ControlSetup& setup, std::uint8_t* data,
                                 std::uint16_t& transferred) override {
      Request hook;
      {
        std::lock_guard<std::mutex> lock(host_.mutex_);
        hook = host_.hook_;
      }
      if (hook) hook(setup, data);
      return inner_->ControlRequest(setup, data, transferred);
    }

   private:
    std::unique_ptr<platform::IUsbDevice> inner_;
    HookedHost& host_;
  };

  std::shared_ptr<platform::IUsbHost> inner_;
  std::mutex mutex_;
  Request hook_;
  std::function<void(std::vector<platform::UsbDeviceInfo>&)> enumerate_;
};

// The SET_CUR of the download channel's command control with the "start main firmware" command.
bool IsVideoStart(const platform::ControlSetup& setup, const std::uint8_t* data) {
  static const std::uint8_t kStartVideo[8] = {1, 0, 0, 1, 0, 0, 0, 0};
  return setup.bRequest == 0x01 &&
         (setup.wIndex >> 8) == platform::virtualbus::cameraid::kAitCustomUnit &&
         (setup.wValue >> 8) == 4 && setup.wLength == 8 && data != nullptr &&
         std::equal(kStartVideo, kStartVideo + 8, data);
}

// The SET_CUR of the reboot control that ends each task's update.
bool IsReboot(const platform::ControlSetup& setup, const std::uint8_t*) {
  return setup.bRequest == 0x01 &&
         (setup.wIndex >> 8) == platform::virtualbus::cameraid::kPeripheralControlUnit &&
         (setup.wValue >> 8) == 17;
}

class LineSink : public util::ILogProvider {
 public:
  void Log(LogLevel level, const std::string& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back({level, message});
  }
  std::vector<std::string> At(LogLevel level) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> found;
    for (const auto& [l, text] : lines_) {
      if (l == level) found.push_back(text);
    }
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<LogLevel, std::string>> lines_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

class UpdateRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = std::make_shared<LineSink>();
    for (const char* name :
         {"VIDEO.bin", "EEPROM.bin", "VIDEOBLE.bin", "SHA256SUMS", "Info.plist"}) {
      bundle_.Write(name, ReadFile(std::string(ZOVA_BUILD_BUNDLE_DIR) + "/" + name));
    }
    LoadBus(Sample());
  }
  // The shipped sample scenario without waits: hubs, a mic pod and the camera "cam".
  static json Sample() {
    json scenario =
        json::parse(ReadFile(std::string(ZOVA_BUILD_BUNDLE_DIR) + "/virtual-camera.json"));
    scenario["timeScale"] = 0;
    return scenario;
  }
  void LoadBus(const json& scenario) {
    std::string error;
    bus_ = platform::virtualbus::VirtualBus::FromText(scenario.dump(), error);
    ASSERT_TRUE(bus_) << error;
    host_ = std::make_shared<HookedHost>(bus_);
    platform::SetHost(host_);
  }
  // The sample with a second camera, "ahead", before "cam" on the bus and unplugged for now:
  // plugged in during a run, it is the first camera an enumeration lists.
  void LoadBusWithACameraAhead() {
    json scenario = Sample();
    json& devices = scenario["devices"];
    for (std::size_t i = 0; i < devices.size(); ++i) {
      if (devices[i]["id"] != "cam") continue;
      json ahead = devices[i];
      ahead["id"] = "ahead";
      ahead["serial"] = "ZC08819999";
      devices.insert(devices.begin() + static_cast<std::ptrdiff_t>(i), ahead);
      break;
    }
    LoadBus(scenario);
    ASSERT_TRUE(bus_->Unplug("ahead"));
  }
  // The listed camera got all three images; the other one not a single write.
  void ExpectOnlyTheListedCameraUpdated() {
    const auto camera = Camera();
    EXPECT_EQ(platform::virtualbus::FormatVideoVersion(camera.video), "2.3.159");
    EXPECT_EQ(platform::virtualbus::FormatBleVersion(camera.ble), "3.8");
    EXPECT_EQ(camera.eeprom.at(0x10), 1);
    EXPECT_EQ(camera.eeprom.at(0x0F), 5);
    const auto ahead = bus_->Camera("ahead");
    ASSERT_TRUE(ahead->Present());
    EXPECT_EQ(ahead->Counters().setCur, (std::map<std::string, std::uint64_t>{}));
    EXPECT_EQ(platform::virtualbus::FormatVideoVersion(ahead->State().video), "2.2.100");
    EXPECT_EQ(log_->At(LogLevel::Error), std::vector<std::string>{});
  }
  void TearDown() override {
    run_.reset();
    platform::SetHost(nullptr);
  }

  // Wires the run as the console updater does, enables the tasks whose image is newer and runs
  // them; the run's result.
  bool Update() {
    run_ = std::make_unique<UpdateRun>();
    EXPECT_TRUE(run_->CreateController());
    run_->AddLogSink(log_);
    EXPECT_TRUE(run_->RegisterBackend());
    EXPECT_TRUE(run_->GiveImageProviders());
    IUpdateController& controller = *run_->Controller();
    for (const IUpdateTask* task : controller.GetTasks()) {
      const DeviceInfo device = task->GetDeviceInfo(false);
      const ImageInfo image = task->GetImageInfo();
      const bool newer =
          device.valid && image.valid &&
          task->GetVersionComparator()(device.version, image.version) == VersionRelation::Newer;
      EXPECT_TRUE(newer) << task->GetId();
      controller.SetTaskEnabled(task->GetId(), newer);
    }
    EXPECT_TRUE(controller.CanPerformUpdate());
    EXPECT_TRUE(controller.StartUpdate());
    bool ok = false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!controller.GetUpdateResult(ok)) {
      if (std::chrono::steady_clock::now() > limit) {
        ADD_FAILURE() << "the run did not end";
        return false;
      }
      std::this_thread::yield();
    }
    return ok;
  }

  platform::virtualbus::CameraState Camera() const { return bus_->Camera("cam")->State(); }

  testing::TempBundle bundle_;
  std::shared_ptr<util::ManualClock> clock_ = std::make_shared<util::ManualClock>();
  util::ScopedClock scopedClock_{clock_};
  std::shared_ptr<platform::virtualbus::VirtualBus> bus_;
  std::shared_ptr<HookedHost> host_;
  std::shared_ptr<LineSink> log_;
  std::unique_ptr<UpdateRun> run_;
};

struct Swap {
  const char* name;
  const char* file;
  std::vector<std::uint8_t> (*replacement)();
};

std::vector<std::uint8_t> OlderBle() {
  tools::SampleSettings settings;
  settings.bleVersion = "3.6";
  return tools::MakeBleImage(settings);
}
std::vector<std::uint8_t> Garbage() { return std::vector<std::uint8_t>(64, 0xA5); }
std::vector<std::uint8_t> OtherEeprom() {
  tools::SampleSettings settings;
  settings.eepromVersion = "9.9";
  return tools::MakeEepromImage(settings);
}
std::vector<std::uint8_t> SignedGarbage() {
  tools::SampleSettings settings;
  settings.videoVersion = "2.3.160";
  return tools::MakeVideoImage(settings);
}

TEST_F(UpdateRunTest, AnImageSwappedAfterItWasCheckedIsNotSent) {
  const Swap swaps[] = {
      {"the BLE image for an older one", "VIDEOBLE.bin", OlderBle},
      {"the BLE image for garbage", "VIDEOBLE.bin", Garbage},
      {"the EEPROM image for another version", "EEPROM.bin", OtherEeprom},
      {"the main image for another signed one, as it is sent", "VIDEO.bin", SignedGarbage},
  };
  const std::string ble = ReadFile(bundle_.Directory() + "/VIDEOBLE.bin");
  std::vector<std::uint8_t> payload(ble.begin() + 16, ble.end());
  payload.resize((payload.size() + 31) / 32 * 32, 0);

  for (const bool withManifest : {true, false}) {
    for (const Swap& swap : swaps) {
      SCOPED_TRACE(std::string(swap.name) +
                   (withManifest ? ", with SHA256SUMS" : ", without SHA256SUMS"));
      TearDown();
      SetUp();
      if (!withManifest) fs::remove(bundle_.Directory() + "/SHA256SUMS");
      const std::string path = bundle_.Directory() + "/" + swap.file;
      const std::string original = ReadFile(path);
      bool swapped = false;
      // The camera's first start command: every image was checked for the listing by now, and
      // the later tasks have not started.
      host_->OnRequest([&](const platform::ControlSetup& setup, const std::uint8_t* data) {
        if (swapped || !IsVideoStart(setup, data)) return;
        bundle_.Write(swap.file, Text(swap.replacement()));
        swapped = true;
      });

      EXPECT_TRUE(Update());
      EXPECT_TRUE(swapped);
      EXPECT_NE(ReadFile(path), original);
      const auto camera = Camera();
      EXPECT_EQ(platform::virtualbus::FormatVideoVersion(camera.video), "2.3.159");
      EXPECT_EQ(platform::virtualbus::FormatBleVersion(camera.ble), "3.8");
      EXPECT_EQ(camera.eeprom.at(0x10), 1);
      EXPECT_EQ(camera.eeprom.at(0x0F), 5);
      ASSERT_TRUE(camera.lastDownload);
      EXPECT_EQ(camera.lastDownload->sha256, util::Sha256::Hex(payload));
      EXPECT_EQ(log_->At(LogLevel::Error), std::vector<std::string>{});
    }
  }
}

TEST_F(UpdateRunTest, ACameraPluggedInAheadDuringARunGetsNoneOfItsTasks) {
  LoadBusWithACameraAhead();
  bool plugged = false;
  // The main firmware has just begun: the remaining tasks open the camera after this.
  host_->OnRequest([&](const platform::ControlSetup& setup, const std::uint8_t* data) {
    if (plugged || !IsVideoStart(setup, data)) return;
    plugged = bus_->Replug("ahead");
  });
  EXPECT_TRUE(Update());
  EXPECT_TRUE(plugged);
  ExpectOnlyTheListedCameraUpdated();
}

TEST_F(UpdateRunTest, TheListedCameraIsFoundBySerialWhereverItComesBackFromItsReboot) {
  LoadBusWithACameraAhead();
  bool plugged = false;
  host_->OnRequest([&](const platform::ControlSetup& setup, const std::uint8_t* data) {
    if (plugged || !IsReboot(setup, data)) return;
    plugged = bus_->Replug("ahead");
  });
  // After its first reboot the camera is on another port, and the other camera on its old one.
  std::string listed;
  std::uint32_t place = 0;
  host_->OnEnumerate([&](std::vector<platform::UsbDeviceInfo>& devices) {
    for (auto& device : devices) {
      if (device.serialNumber != "ZC08810001") continue;
      if (listed.empty()) {
        listed = device.instanceId;
        place = device.locationId;
      }
      if (device.instanceId == listed) return;
      for (auto& other : devices) {
        if (other.serialNumber == "ZC08819999") other.locationId = place;
      }
      device.locationId = 0x14F00000;
    }
  });
  EXPECT_TRUE(Update());
  EXPECT_TRUE(plugged);
  EXPECT_EQ(bus_->Camera("cam")->Counters().reboots, 3u);
  ExpectOnlyTheListedCameraUpdated();
}

}  // namespace
}  // namespace zentrova::fwupdate::app
