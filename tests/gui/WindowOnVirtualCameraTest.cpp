// The window with the real driver, controller and camera tasks on the virtual bus: the shipped
// resources give the device line, an update runs to the completed or the failed page, and
// plugging the camera changes the page through the driver's refresh.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/Clock.h"
#include "platform/UsbHost.h"
#include "platform/virtual/VirtualBus.h"
#include "platform/virtual/VirtualCamera.h"
#include "tests/gui/GuiTestSupport.h"

namespace zentrova::fwupdate::gui::testing {
namespace {

using O = ZovaOutlet;
using platform::virtualbus::VirtualBus;

// Runs each piece of work on a thread of its own and counts how many ran at once.
class ThreadQueue : public IZovaBackgroundQueue {
 public:
  ~ThreadQueue() override { JoinAll(); }
  void Run(std::function<void()> work) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++started;
    threads_.emplace_back([this, work = std::move(work)] {
      const int now = ++running_;
      int seen = mostAtOnce.load();
      while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
      }
      work();
      --running_;
    });
  }
  void JoinAll() {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      threads.swap(threads_);
    }
    for (std::thread& t : threads) t.join();
  }
  std::atomic<int> started{0};
  std::atomic<int> mostAtOnce{0};

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::atomic<int> running_{0};
};

class WindowOnVirtualCamera : public WindowTest {
 protected:
  ~WindowOnVirtualCamera() override {
    window.reset();
    platform::SetHost(nullptr);
  }

  // The sample scenario with no waiting, changed by `change`.
  void LoadSample(const std::function<void(nlohmann::json&)>& change = {}) {
    std::ifstream in(std::string(ZOVA_BUILD_BUNDLE_DIR) + "/virtual-camera.json");
    nlohmann::json scenario = nlohmann::json::parse(in);
    scenario["timeScale"] = 0;
    if (change) change(scenario);
    std::string error;
    bus = VirtualBus::FromText(scenario.dump(), error);
    ASSERT_TRUE(bus) << error;
    platform::SetHost(bus);
  }
  static nlohmann::json& Camera(nlohmann::json& scenario) {
    for (auto& device : scenario["devices"]) {
      if (device["id"] == "cam") return device;
    }
    throw std::logic_error("no camera in the sample");
  }
  void StartReal(std::shared_ptr<IZovaBackgroundQueue> queue = {}) {
    window = std::make_unique<ZovaWindowController>(
        view, ZovaWindowServices{mainQueue, timers, queue ? queue : background});
    window->Start();
    Pump();
  }
  // Ticks the progress timer until the run leaves page 4. The worker runs on its own thread on
  // the manual clock; the loop only waits for it to get there.
  void RunToTheEnd() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (window->currentView() == kUpdateInProgressPage &&
           std::chrono::steady_clock::now() < deadline) {
      if (!ProgressTimer()) break;
      Tick();
      std::this_thread::yield();
    }
    ASSERT_NE(window->currentView(), kUpdateInProgressPage) << "the run did not end";
  }
  // Lets the bus's arrivals and removals reach the window, and the window's refresh a second
  // later.
  void DeliverDeviceChanges() {
    bus->FlushEvents();
    Pump();
    timers->RunDelayed();
    Pump();
  }

  std::shared_ptr<util::ManualClock> clock = std::make_shared<util::ManualClock>();
  util::ScopedClock scopedClock{clock};
  std::shared_ptr<VirtualBus> bus;
};

TEST_F(WindowOnVirtualCamera, TheSampleCameraIsUpdatedToTheSampleImages) {
  LoadSample();
  StartReal();
  EXPECT_EQ(at(O::deviceNameTextField).text, "Zentrova Corso");
  EXPECT_EQ(at(O::deviceCurrentVersionTextView).Shown(), "2.2" + T("Info"));
  EXPECT_EQ(Target(), "2.3");
  EXPECT_TRUE(at(O::updateNowButton).Enabled());
  EXPECT_NE(driver().getVersionInfo().find("    => Device will be updated\n"), std::string::npos);

  StartUpdate();
  EXPECT_EQ(window->currentView(), kUpdateInProgressPage);
  EXPECT_FALSE(window->shouldCloseWindow());
  RunToTheEnd();
  ASSERT_EQ(window->currentView(), kUpdateCompletedPage);
  EXPECT_EQ(window->exitCode(), 0);
  EXPECT_EQ(at(O::currentOpProgressBar).value, 100);
  EXPECT_EQ(at(O::totalProgressBar).value, 100);
  EXPECT_EQ(at(O::deviceCurrentVersionTextView).Shown(), "2.3" + T("Info"));
  EXPECT_EQ(Target(), "2.3 " + T("UpToDate"));
  EXPECT_GE(driver().updateEndTime(), driver().updateStartTime());
  const std::string info = driver().getVersionInfo();
  EXPECT_NE(info.find("Current Version: 2.3.159"), std::string::npos) << info;
  EXPECT_NE(info.find("Current Version: 3.8"), std::string::npos) << info;
  EXPECT_NE(info.find("Current Version: 1.5"), std::string::npos) << info;

  DeliverDeviceChanges();  // the reboots' arrivals and removals
  timers->RunDelayed();
  Press(8);
  EXPECT_EQ(view.Count("TerminateApplication"), 1);
  EXPECT_EQ(window->ExitCodeText(), "%{\n  \"exitCode\" : 0\n}%");
}

TEST_F(WindowOnVirtualCamera, TheCamerasOwnTextsAreShownAndListedInTheirVisibleForm) {
  // A product name and a serial chosen by the device: a forged log line, a colour change.
  LoadSample([](nlohmann::json& s) {
    Camera(s)["productName"] = "Corso\x1b[31m\n[2026-01-01 00:00:00] Info:     FORGED LINE";
    Camera(s)["serial"] = "ZC1\r\n\x07";
  });
  StartReal();
  const std::string shown = "Corso\\x1b[31m\\n[2026-01-01 00:00:00] Info:     FORGED LINE";
  EXPECT_EQ(at(O::deviceNameTextField).text, shown);
  const std::string listing = driver().getVersionInfo();
  EXPECT_NE(listing.find(shown), std::string::npos) << listing;
  EXPECT_EQ(listing.find('\x1b'), std::string::npos) << listing;
  EXPECT_EQ(listing.find("\n[2026-01-01"), std::string::npos) << listing;
  EXPECT_TRUE(at(O::updateNowButton).Enabled());  // and the camera can still be updated
}

TEST_F(WindowOnVirtualCamera, ProgressReadsOnARealThreadNeverPileUp) {
  LoadSample();
  auto threads = std::make_shared<ThreadQueue>();
  StartReal(threads);
  StartUpdate();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int ticks = 0;
  while (window->currentView() == kUpdateInProgressPage &&
         std::chrono::steady_clock::now() < deadline) {
    auto timer = ProgressTimer();
    if (!timer) break;
    // The event loop ticks far faster than the reads come back.
    for (int i = 0; i < 20; ++i, ++ticks) timer->Fire();
    Pump();
    std::this_thread::yield();
  }
  threads->JoinAll();
  Pump();
  EXPECT_EQ(window->currentView(), kUpdateCompletedPage);
  EXPECT_EQ(threads->mostAtOnce, 1);
  EXPECT_LT(threads->started, ticks);
}

TEST_F(WindowOnVirtualCamera, AFailingCameraEndsOnTheFailedPage) {
  LoadSample([](nlohmann::json& s) {
    Camera(s)["faults"] = {{"finalize", {{"video", {{"result", "fail"}}}}}};
  });
  StartReal();
  StartUpdate();
  RunToTheEnd();
  ASSERT_EQ(window->currentView(), kUpdateFailedPage);
  EXPECT_EQ(at(O::totalProgressBar).barColor, ZovaColor::kDefaultErrorColor);
  EXPECT_TRUE(at(O::updateNowButton).Enabled());  // Retry: the camera is still there
  EXPECT_EQ(at(O::updateNowButton).tag, 10);
  timers->RunDelayed();
  Press(9);
  EXPECT_EQ(window->exitCode(), 1);
  EXPECT_EQ(view.Count("TerminateApplication"), 1);
}

TEST_F(WindowOnVirtualCamera, OnBatteryTheUpdateIsRefusedWithTheReason) {
  LoadSample([](nlohmann::json& s) {
    s["powerSources"] = {{{"capacity", 40}, {"charging", false}},
                         {{"capacity", 40}, {"charging", false}}};
  });
  StartReal();
  StartUpdate();
  EXPECT_EQ(window->currentView(), kUpdateFailedPage);
  ASSERT_TRUE(at(O::updateNoteTextView).styled);
  EXPECT_EQ(at(O::updateNoteTextView).styled->text, T("IDS_HOST_BATTERY_LEVEL") + "\n");
  EXPECT_FALSE(ProgressTimer());
}

TEST_F(WindowOnVirtualCamera, UnpluggingAndReplugging) {
  LoadSample();
  StartReal();
  ASSERT_TRUE(bus->Unplug("cam"));
  DeliverDeviceChanges();
  EXPECT_EQ(window->currentView(), kStartPage);
  EXPECT_EQ(at(O::deviceNameTextField).text, T("IDS_DEVICE_NOT_FOUND"));
  EXPECT_FALSE(at(O::updateNowButton).Enabled());

  // Another product of the maker: no refresh.
  const int sets = view.setCount;
  ASSERT_TRUE(bus->Unplug("micpod"));
  DeliverDeviceChanges();
  EXPECT_EQ(view.setCount, sets);

  ASSERT_TRUE(bus->Replug("cam"));
  DeliverDeviceChanges();
  EXPECT_EQ(at(O::deviceNameTextField).text, "Zentrova Corso");
  EXPECT_TRUE(at(O::updateNowButton).Enabled());
}

TEST_F(WindowOnVirtualCamera, TwoCamerasRefuseTheUpdateWithTheReason) {
  LoadSample([](nlohmann::json& s) {
    nlohmann::json second = Camera(s);
    second["id"] = "cam2";
    second["serial"] = "ZC08810002";
    s["devices"].push_back(second);
  });
  StartReal();
  StartUpdate();
  EXPECT_EQ(window->currentView(), kUpdateFailedPage);
  ASSERT_TRUE(at(O::updateNoteTextView).styled);
  EXPECT_EQ(at(O::updateNoteTextView).styled->text, T("IDS_ERROR_MULTIPLE_DEVICE_FAIL") + "\n");
  EXPECT_FALSE(ProgressTimer());
  // No firmware reached either camera (the window writes its brand marker before it asks).
  for (const char* id : {"cam", "cam2"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(bus->Camera(id)->Counters().chunks, 0u);
    EXPECT_EQ(bus->Camera(id)->Counters().reboots, 0u);
  }
}

// The window keeps its camera only for a run: one camera swapped for another while it waits is
// the one it shows and updates.
TEST_F(WindowOnVirtualCamera, ACameraSwappedForAnotherWhileIdleIsTheOneShownAndUpdated) {
  LoadSample([](nlohmann::json& s) {
    nlohmann::json other = Camera(s);
    other["id"] = "other";
    other["serial"] = "ZC08810002";
    other["productName"] = "Other Corso";
    s["devices"].push_back(other);
  });
  ASSERT_TRUE(bus->Unplug("other"));
  StartReal();
  EXPECT_EQ(at(O::deviceNameTextField).text, "Zentrova Corso");
  ASSERT_TRUE(bus->Unplug("cam"));
  ASSERT_TRUE(bus->Replug("other"));
  DeliverDeviceChanges();
  EXPECT_EQ(at(O::deviceNameTextField).text, "Other Corso");

  StartUpdate();
  RunToTheEnd();
  EXPECT_EQ(window->currentView(), kUpdateCompletedPage);
  EXPECT_EQ(bus->Camera("other")->Counters().reboots, 3u);
  EXPECT_EQ(bus->Camera("cam")->Counters().reboots, 0u);
}

}  // namespace
}  // namespace zentrova::fwupdate::gui::testing
