#pragma once
// The window's test bench: a copy of the bundle to change, a private state directory, the fake
// services and a window controller over a scripted controller.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/ZovaImpl.h"
#include "gui/ZovaWindowController.h"
#include "platform/Dispatcher.h"
#include "tests/core/TempBundle.h"
#include "tests/gui/FakeGuiServices.h"
#include "tests/gui/RecordingView.h"
#include "tests/gui/ScriptedController.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace zentrova::fwupdate::gui::testing {

using zentrova::testing::ScopedEnv;
using zentrova::testing::TempDir;

// The shipped bundle, copied so that a test can change or drop any of its files.
class BundleCopy : public zentrova::testing::TempBundle {
 public:
  BundleCopy() {
    std::filesystem::copy(ZOVA_BUILD_BUNDLE_DIR, Directory(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
  }
  void Remove(const std::string& name) const { std::filesystem::remove(Directory() + "/" + name); }
  // Info.plist with these string values.
  void WriteInfo(const std::map<std::string, std::string>& values) const {
    Write("Info.plist", Plist(values));
  }
  static std::string Plist(const std::map<std::string, std::string>& values) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n";
    for (const auto& [key, value] : values) {
      text += "<key>" + key + "</key><string>" + value + "</string>\n";
    }
    return text + "</dict></plist>\n";
  }
  static std::map<std::string, std::string> ShippedInfo() {
    return {{"CFBundleName", "ZovaFWUpdate"},
            {"CFBundleShortVersionString", "1.0"},
            {"CFBundleVersion", "100"},
            {"Web Support", "0"},
            {"Support Page URL", "https://support.zentrova.example/corso"}};
  }
};

// The whole text of a file ("" when it cannot be read).
inline std::string FileText(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The outlet shows `text` in `color`, with `link` after it.
inline void ExpectStyled(const OutletState& state, const std::string& text, ZovaColor color,
                         const std::string& link) {
  ASSERT_TRUE(state.styled);
  EXPECT_EQ(state.styled->text, text);
  EXPECT_EQ(state.styled->color, color);
  EXPECT_EQ(state.styled->link, link);
}

// The English word of a key, as the shipped table has it.
inline std::string T(const std::string& key) {
  return platform::Bundle::Main().LocalizedString(key);
}

// No cloud upload settings from the user running the tests: an empty configuration directory
// and none of the upload's environment variables.
class NoCloudSettings {
 public:
  explicit NoCloudSettings(const std::string& configDirectory) {
    vars_.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", configDirectory));
    for (const char* name :
         {"ZOVA_AWS_ACCESS_KEY_ID", "ZOVA_AWS_SECRET_ACCESS_KEY", "ZOVA_AWS_REGION",
          "ZOVA_AWS_BUCKET", "ZOVA_AWS_ENDPOINT", "ZOVA_AWS_CA_FILE", "ZOVA_AWS_CONNECT_TIMEOUT",
          "ZOVA_AWS_TIMEOUT", "ZOVA_UPLOAD_QUESTION"}) {
      vars_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    }
  }

 private:
  std::vector<std::unique_ptr<ScopedEnv>> vars_;
};

class WindowTest : public ::testing::Test {
 protected:
  WindowTest() : xdg_("XDG_STATE_HOME", state_.path()), cloud_(state_.path() + "/config") {}
  ~WindowTest() override { window.reset(); }

  // A camera whose video firmware the sample image would update.
  void CameraNeedsUpdate() {
    script->Add("eeprom", Found("Zentrova Corso", "1.4"), Image("EEPROM", "1.5"));
    script->Add("video", Found("Zentrova Corso", "2.2.100"), Image("VIDEO", "2.3.159"));
    script->Add("videoble", Found("Zentrova Corso", "3.7"), Image("VIDEOBLE", "3.8"));
  }
  void CameraUpToDate() {
    script->Add("eeprom", Found("Zentrova Corso", "1.5"), Image("EEPROM", "1.5"));
    script->Add("video", Found("Zentrova Corso", "2.3.159"), Image("VIDEO", "2.3.159"));
    script->Add("videoble", Found("Zentrova Corso", "3.8"), Image("VIDEOBLE", "3.8"));
  }
  void NoCamera() {
    script->Add("eeprom", DeviceInfo{}, Image("EEPROM", "1.5"));
    script->Add("video", DeviceInfo{}, Image("VIDEO", "2.3.159"));
    script->Add("videoble", DeviceInfo{}, Image("VIDEOBLE", "3.8"));
  }
  void SetDevices(bool found) {
    for (const auto& task : script->tasks) task->device.valid = found;
  }

  void Start() {
    window = std::make_unique<ZovaWindowController>(
        view, ZovaWindowServices{mainQueue, timers, background}, FactoryOf(script));
    window->Start();
    Pump();
  }
  // Runs what the window posted to its own queue, until nothing is left.
  void Pump() {
    while (mainQueue->RunPending() > 0) {
    }
  }
  ZovaImpl& driver() { return *window->implementation(); }
  OutletState& at(ZovaOutlet outlet) { return view[outlet]; }
  std::string Target() { return at(ZovaOutlet::deviceTargetVersionTextField).text.value_or(""); }

  // The progress timer of the current run, if one is running.
  std::shared_ptr<TimerEntry> ProgressTimer() {
    auto running = timers->Running(std::chrono::milliseconds(0));
    return running.empty() ? nullptr : running.back();
  }
  // One tick with its background read and its apply on the GUI thread.
  void Tick() {
    auto timer = ProgressTimer();
    ASSERT_TRUE(timer);
    timer->Fire();
    background->RunAll();
    Pump();
  }
  void Press(int tag) {
    window->handleButtonActions(tag);
    Pump();
  }
  // From page 1 to a running update: update now, agree.
  void StartUpdate() {
    Press(3);
    Press(12);
  }

  TempDir state_;
  ScopedEnv xdg_;
  NoCloudSettings cloud_;
  std::shared_ptr<ControllerScript> script = std::make_shared<ControllerScript>();
  RecordingView view;
  std::shared_ptr<platform::QueueDispatcher> mainQueue =
      std::make_shared<platform::QueueDispatcher>();
  std::shared_ptr<FakeTimerService> timers = std::make_shared<FakeTimerService>();
  std::shared_ptr<ManualQueue> background = std::make_shared<ManualQueue>();
  std::unique_ptr<ZovaWindowController> window;
};

}  // namespace zentrova::fwupdate::gui::testing
