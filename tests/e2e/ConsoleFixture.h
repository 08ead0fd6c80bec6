#pragma once
// The console updater's end-to-end fixture: the zova-fwupdate binary on a copy of the sample
// scenario, with camera locks, journal and system bus of its own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/Process.h"
#include "tests/support/TempDir.h"

namespace zentrova::e2e {

namespace fs = std::filesystem;
using nlohmann::json;

inline const std::string kBinary = ZOVA_FWUPDATE_BINARY;
inline const std::string kBundle = ZOVA_BUILD_BUNDLE_DIR;
// Fast, but not zero: a scale of 0 would turn the one-second progress poll into a busy loop.
constexpr double kTimeScale = 0.001;
inline const char* const kNoSystemBus = "unix:path=/nonexistent/zova-system-bus";
// Said once the update is accepted, where logind cannot hold off sleep and shutdown.
inline const char* const kNoInhibitor =
    "Info: Sleep and shutdown are not held off during the update (the system bus cannot be "
    "reached: No such file or directory).\n";

// The serial number of the sample scenario's camera.
inline const char* const kSerial = "ZC08810001";

// How often `part` stands in `text`, overlapping ones included.
inline std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The output without its one "Update started." line: the console's thread prints it while the
// worker starts, so a task that fails at once may print its lines before it.
inline std::string WithoutUpdateStarted(std::string out) {
  const std::string line = "Info: Update started.\n";
  if (const auto at = out.find(line); at != std::string::npos) out.erase(at, line.size());
  return out;
}

// "Image: NAME\tTarget Version: X" of the listing.
inline std::string TargetVersion(const std::string& out, const std::string& image) {
  const std::string marker = "Image: " + image + "\tTarget Version: ";
  const std::size_t start = out.find(marker);
  if (start == std::string::npos) return "";
  const std::size_t begin = start + marker.size();
  return out.substr(begin, out.find('\n', begin) - begin);
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_.emplace("console");
    dir_ = temp_->path();
    scenario_ = dir_ + "/scenario.json";
    // The shipped sample, sped up: a camera with older firmware than every image.
    json sample = json::parse(ReadFile(kBundle + "/virtual-camera.json"));
    sample["timeScale"] = kTimeScale;
    Write(sample);
  }
  void TearDown() override { temp_.reset(); }

  void Write(const json& scenario) { std::ofstream(scenario_) << scenario.dump(2); }
  json Scenario() const { return json::parse(ReadFile(scenario_)); }
  json& Camera(json& scenario) {
    for (json& device : scenario["devices"]) {
      if (device["id"] == "cam") return device;
    }
    ADD_FAILURE() << "no camera in the scenario";
    return scenario;
  }

  // Camera locks and the update journal of this test alone: tests run side by side, and
  // their cameras share one serial.
  EnvChanges Env() const {
    return {{"ZOVA_VIRTUAL_USB", scenario_},
            {"ZOVA_BUNDLE_DIR", kBundle},
            {"XDG_RUNTIME_DIR", dir_},
            {"XDG_STATE_HOME", dir_ + "/state"},
            // No logind: the same line on every machine.
            {"DBUS_SYSTEM_BUS_ADDRESS", kNoSystemBus},
            {"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt}};
  }

  // Starts --silentupdate in the background (output in first.out and first.err) and waits until
  // the hook set before stops it, holding the camera. Call it under ASSERT_NO_FATAL_FAILURE.
  void StartStoppedUpdate(pid_t& first) {
    first =
        StartProcess({kBinary, "--silentupdate"}, Env(), dir_ + "/first.out", dir_ + "/first.err");
    ASSERT_GT(first, 0);
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, WUNTRACED), first);
    ASSERT_TRUE(WIFSTOPPED(status));
  }

  ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), kBinary);
    return RunProcess(args, Env());
  }

  // Made again by every SetUp: a case may start over with TearDown and SetUp.
  std::optional<zentrova::testing::TempDir> temp_;
  std::string dir_;
  std::string scenario_;
};

}  // namespace zentrova::e2e
