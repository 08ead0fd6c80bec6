// The console updater end to end: the zova-fwupdate binary against the virtual camera of a
// scenario file, with the bundle's firmware images.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/virtual/Sha256.h"
#include "tests/e2e/Process.h"

namespace zentrova::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kBinary = ZOVA_FWUPDATE_BINARY;
const std::string kBundle = ZOVA_BUILD_BUNDLE_DIR;
// Fast, but not zero: a scale of 0 would turn the one-second progress poll into a busy loop.
constexpr double kTimeScale = 0.001;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// "Image: NAME\tTarget Version: X" of the listing.
std::string TargetVersion(const std::string& out, const std::string& image) {
  const std::string marker = "Image: " + image + "\tTarget Version: ";
  const std::size_t start = out.find(marker);
  if (start == std::string::npos) return "";
  const std::size_t begin = start + marker.size();
  return out.substr(begin, out.find('\n', begin) - begin);
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/console-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    ASSERT_NE(mkdtemp(buffer.data()), nullptr);
    dir_ = buffer.data();
    scenario_ = dir_ + "/scenario.json";
    // The shipped sample, sped up: a camera with older firmware than every image.
    json sample = json::parse(ReadFile(kBundle + "/virtual-camera.json"));
    sample["timeScale"] = kTimeScale;
    Write(sample);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void Write(const json& scenario) { std::ofstream(scenario_) << scenario.dump(2); }
  json Scenario() const { return json::parse(ReadFile(scenario_)); }
  json& Camera(json& scenario) {
    for (json& device : scenario["devices"]) {
      if (device["id"] == "cam") return device;
    }
    ADD_FAILURE() << "no camera in the scenario";
    return scenario;
  }

  ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), kBinary);
    return RunProcess(args, {{"ZOVA_VIRTUAL_USB", scenario_},
                             {"ZOVA_BUNDLE_DIR", kBundle},
                             {"DISPLAY", std::nullopt},
                             {"WAYLAND_DISPLAY", std::nullopt}});
  }

  std::string dir_;
  std::string scenario_;
};

TEST_F(ConsoleTest, VersionInfoListsTheCameraAndTouchesNothing) {
  const std::string before = ReadFile(scenario_);
  ProcessResult r = Run({"--versioninfo"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(
      r.out.rfind("Info: \n\n>>>> Zova Firmware Update Tool (CLI mode) version:1.0(100)\n", 0), 0u)
      << r.out;
  for (const auto& [id, image, version] : {std::tuple{"video", "VIDEO", "2.2.100"},
                                           {"eeprom", "EEPROM", "1.4"},
                                           {"videoble", "VIDEOBLE", "3.7"}}) {
    SCOPED_TRACE(id);
    const std::string target = TargetVersion(r.out, image);
    EXPECT_FALSE(target.empty()) << r.out;
    EXPECT_NE(r.out.find(std::string("Info:   ") + id +
                         "\n"
                         "Info:     Device: Zentrova Corso\tVersion: " +
                         version +
                         "\n"
                         "Info:     Image: " +
                         image + "\tTarget Version: " + target +
                         "\n"
                         "Info:     => Target version newer than current\n"
                         "Info:     Enabled: yes\n\n"),
              std::string::npos)
        << r.out;
  }
  EXPECT_EQ(r.out.find("Starting update"), std::string::npos);
  EXPECT_EQ(ReadFile(scenario_), before);
}

TEST_F(ConsoleTest, SilentUpdateInstallsEveryImageAndTheCameraShowsThem) {
  ProcessResult list = Run({"--versioninfo"});
  const std::string video = TargetVersion(list.out, "VIDEO");
  const std::string eeprom = TargetVersion(list.out, "EEPROM");
  const std::string ble = TargetVersion(list.out, "VIDEOBLE");

  ProcessResult r = Run({"--silentupdate"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(EndsWith(r.out, "Info: Update successful.\n")) << r.out;
  EXPECT_NE(r.out.find("Info: Starting update ...\nInfo: Update started.\n"), std::string::npos);
  EXPECT_NE(r.out.find('.'), std::string::npos);

  json camera = Scenario();
  camera = Camera(camera);
  EXPECT_EQ(camera["video"], video);
  EXPECT_EQ(camera["ble"], ble);
  ASSERT_TRUE(camera.contains("eepromBytes"));
  // The last download is the BLE image without its 16-byte header, zero-padded to 32 bytes.
  std::string image = ReadFile(kBundle + "/VIDEOBLE.bin");
  std::vector<std::uint8_t> payload(image.begin() + 16, image.end());
  payload.resize((payload.size() + 31) / 32 * 32, 0);
  EXPECT_EQ(camera["lastDownload"]["channel"], "ble");
  EXPECT_EQ(camera["lastDownload"]["bytes"], payload.size());
  EXPECT_EQ(camera["lastDownload"]["sha256"], platform::virtualbus::Sha256::Hex(payload));

  ProcessResult after = Run({"--versioninfo"});
  ASSERT_EQ(after.status, 0);
  EXPECT_NE(after.out.find("Device: Zentrova Corso\tVersion: " + video + "\n"), std::string::npos)
      << after.out;
  EXPECT_NE(after.out.find("Device: Zentrova Corso\tVersion: " + eeprom + "\n"), std::string::npos)
      << after.out;
  EXPECT_NE(after.out.find("Device: Zentrova Corso\tVersion: " + ble + "\n"), std::string::npos)
      << after.out;
  EXPECT_EQ(after.out.find("Enabled: yes"), std::string::npos) << after.out;

  // Now there is nothing left to do.
  ProcessResult again = Run({"--silentupdate"});
  EXPECT_EQ(again.status, 2);
  EXPECT_TRUE(EndsWith(again.out,
                       "Warning: No enabled tasks. Nothing to do.\n"
                       "Info: ERROR: Unable to start update.\n"))
      << again.out;

  // Forced, the same images go in again.
  ProcessResult forced = Run({"--silentupdate", "--force"});
  EXPECT_EQ(forced.status, 0) << forced.out;
  EXPECT_NE(forced.out.find("Info: Performing force update.\n"), std::string::npos);
  EXPECT_NE(forced.out.find("=> Target version same as current\nInfo:     Enabled: yes\n"),
            std::string::npos)
      << forced.out;
  EXPECT_TRUE(EndsWith(forced.out, "Info: Update successful.\n")) << forced.out;
}

TEST_F(ConsoleTest, FailingCameraEndsWithOne) {
  json scenario = Scenario();
  Camera(scenario)["faults"] = {{"rejectStart", {"video"}}};
  Write(scenario);
  ProcessResult r = Run({"--silentupdate"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(EndsWith(r.out, "ERROR: ERROR: Update failed.\nInfo: Error occured during update.\n"))
      << r.out;
  json after = Scenario();
  EXPECT_EQ(Camera(after)["video"], "2.2.100");
}

TEST_F(ConsoleTest, HostOnBatteryRefusesTheUpdate) {
  json scenario = Scenario();
  // A laptop: battery first, low and not charging, then its mains adapter.
  scenario["powerSources"] = {{{"capacity", 40}, {"charging", false}},
                              {{"capacity", 100}, {"charging", false}}};
  Write(scenario);
  const std::string before = ReadFile(scenario_);
  ProcessResult r = Run({"--silentupdate"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(EndsWith(
      r.out,
      "Info: ERROR: Unable to start update. \n"
      "ERROR: ERROR: Host need to be corrected to piwer source before performing the update.\n"
      "Info: Error occured during update.\n"))
      << r.out;
  EXPECT_EQ(ReadFile(scenario_), before);
}

TEST_F(ConsoleTest, NoCameraListsNoDeviceAndHasNothingToUpdate) {
  Write(json{{"timeScale", kTimeScale}, {"devices", json::array()}});
  ProcessResult list = Run({"--versioninfo"});
  EXPECT_EQ(list.status, 0);
  for (const char* image : {"VIDEO", "EEPROM", "VIDEOBLE"}) {
    EXPECT_NE(
        list.out.find(std::string("Info:     Device: (none)\nInfo:     Image: ") + image + "\t"),
        std::string::npos)
        << list.out;
  }
  EXPECT_EQ(list.out.find("Enabled:"), std::string::npos);
  ProcessResult r = Run({"--silentupdate"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(EndsWith(
      r.out, "Warning: No enabled tasks. Nothing to do.\nInfo: ERROR: Unable to start update.\n"))
      << r.out;
}

TEST_F(ConsoleTest, UnusableScenarioIsOneLineOnStderrAndExitOne) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not JSON", "{\"devices\": ["},
      {"unknown kind", R"({"devices": [{"id": "x", "kind": "toaster"}]})"},
      {"unknown parent", R"({"devices": [{"id": "cam", "parent": "nowhere"}]})"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    std::ofstream(scenario_) << text;
    for (const char* option : {"--versioninfo", "--silentupdate"}) {
      ProcessResult r = Run({option});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind("zova-fwupdate: " + scenario_, 0), 0u) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
      EXPECT_EQ(ReadFile(scenario_), text);
    }
  }
  fs::remove(scenario_);
  ProcessResult missing = Run({"--versioninfo"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find(scenario_), std::string::npos);
}

TEST_F(ConsoleTest, UnusableBundleDirectoryEndsTheRunNamingIt) {
  // Before, each of these fell back to the source tree's bundle and updated the camera from it.
  std::ofstream(dir_ + "/plain") << "not a directory";
  fs::create_directory(dir_ + "/empty");
  fs::create_directory(dir_ + "/fifo");
  ASSERT_EQ(mkfifo((dir_ + "/fifo/Info.plist").c_str(), 0600), 0);
  const std::pair<std::string, std::string> cases[] = {
      {dir_ + "/missing", "No such file or directory"},
      {dir_ + "/plain", "not a directory"},
      {dir_ + "/empty", "Info.plist: No such file or directory"},
      {dir_ + "/fifo", "Info.plist: not a regular file"},
  };
  const std::string before = ReadFile(scenario_);
  for (const auto& [bundle, reason] : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--silentupdate"}, {"--versioninfo"}, {}}) {
      SCOPED_TRACE(bundle + (args.empty() ? " (window)" : " " + args[0]));
      std::vector<std::string> argv = {kBinary};
      argv.insert(argv.end(), args.begin(), args.end());
      ProcessResult r = RunProcess(argv, {{"ZOVA_VIRTUAL_USB", scenario_},
                                          {"ZOVA_BUNDLE_DIR", bundle},
                                          {"DISPLAY", std::nullopt},
                                          {"WAYLAND_DISPLAY", std::nullopt}});
      EXPECT_FALSE(r.timedOut);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "zova-fwupdate: ZOVA_BUNDLE_DIR=" + bundle +
                           " is not a usable bundle: " + reason + "\n");
    }
  }
  EXPECT_EQ(ReadFile(scenario_), before);
}

}  // namespace
}  // namespace zentrova::e2e
