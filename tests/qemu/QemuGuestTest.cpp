// The updater on a real Linux kernel: a QEMU guest whose uvcvideo driver binds to the virtual
// camera (served over usbredir), with the console updater run inside as a desktop user.
// Exits 77 (skipped) only when QEMU cannot start a machine here.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/recording/Recording.h"
#include "platform/virtual/VirtualCamera.h"
#include "tests/platform/linux/KernelGeneration.h"
#include "tests/qemu/FirmwareImages.h"
#include "tests/qemu/GuestMachine.h"

namespace zentrova::tests {
namespace {

using platform::linuxhost::testing::KernelGeneration;
using platform::linuxhost::testing::KernelGenerationOf;
using platform::linuxhost::testing::UvcvideoStallErrno;
using platform::virtualbus::CameraControls;
using platform::virtualbus::CameraUnit;
using platform::virtualbus::CameraUnitGuid;
using platform::virtualbus::CameraUnitId;
namespace cameraid = platform::virtualbus::cameraid;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

constexpr auto kGuestTimeout = std::chrono::seconds(300);
constexpr std::uint16_t kCameraProduct = 0x0881;

GuestConfig* g_config = nullptr;

nlohmann::json ReadJson(const std::string& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
}

void WriteJson(const std::string& path, const nlohmann::json& json) {
  std::ofstream(path) << json.dump(2) << "\n";
}

nlohmann::json& CameraEntry(nlohmann::json& scenario) {
  for (auto& device : scenario["devices"]) {
    if (device.value("kind", "") == "camera") return device;
  }
  static nlohmann::json none;
  ADD_FAILURE() << "the scenario has no camera";
  return none;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Whether some line of `text` ends with `message` (progress dots may come first on the line).
bool HasLineEndingWith(const std::string& text, const std::string& message) {
  for (const std::string& line : Lines(text)) {
    if (line.size() >= message.size() &&
        line.compare(line.size() - message.size(), message.size(), message) == 0) {
      return true;
    }
  }
  return false;
}

// Task id -> device version from the task list the console updater prints.
std::map<std::string, std::string> DeviceVersions(const std::string& output) {
  static const std::regex kTask("^Info:   (\\S+)$");
  static const std::regex kDevice("^Info:     Device: .*\tVersion: (.*)$");
  std::map<std::string, std::string> versions;
  std::string task;
  std::smatch match;
  for (const std::string& line : Lines(output)) {
    if (std::regex_match(line, match, kTask)) {
      task = match[1];
    } else if (!task.empty() && std::regex_match(line, match, kDevice)) {
      versions[task] = match[1];
      task.clear();
    }
  }
  return versions;
}

// The installed versions a scenario's camera entry describes.
std::map<std::string, std::string> ScenarioVersions(const nlohmann::json& camera) {
  return {{"video", camera.value("video", "")},
          {"eeprom", camera["eeprom"].value("version", "")},
          {"videoble", camera.value("ble", "")}};
}

std::vector<std::uint8_t> HexBytes(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// The release the guest's /init printed ("zova-guest: kernel 6.12.121+deb12-amd64, up ...").
std::string GuestRelease(const std::string& serial) {
  static const std::regex kKernel("zova-guest: kernel (\\S+),");
  std::smatch match;
  return std::regex_search(serial, match, kKernel) ? match[1].str() : "";
}

// The bytes of base64 text (line breaks ignored); empty when it is not base64.
std::string FromBase64(const std::string& text) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '\n' || c == '\r' || c == '=') continue;
    const std::size_t value = kAlphabet.find(c);
    if (value == std::string::npos) return {};
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>(bits >> count & 0xFF);
    }
  }
  return out;
}

// Unpacks gzip data with the host's gzip; empty when it does not unpack.
std::string Gunzip(const std::string& packed, const std::string& scratch) {
  { std::ofstream(scratch, std::ios::binary) << packed; }
  std::string text;
  if (FILE* pipe = ::popen(("gzip -dc '" + scratch + "' 2>/dev/null").c_str(), "r")) {
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;) {
      text.append(buffer, got);
    }
    if (::pclose(pipe) != 0) text.clear();
  }
  std::filesystem::remove(scratch);
  return text;
}

class QemuGuestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(g_config, nullptr);
    config = *g_config;
    const auto known = KernelGenerationOf(config.series);
    ASSERT_TRUE(known.has_value()) << "no kernel generation " << config.series;
    kernel = *known;
    folder =
        config.workRoot + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(folder);
    scenarioPath = folder + ".scenario.json";
    scenario = ReadJson(config.bundle + "/virtual-camera.json");
    ASSERT_FALSE(scenario.is_discarded()) << "the sample scenario does not parse";
  }

  GuestRun Run(const std::string& script) {
    WriteJson(scenarioPath, scenario);
    GuestRun run = RunGuest(config, ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                            scenarioPath, script, kGuestTimeout);
    for (std::size_t i = 0; i < run.bootOopses.size(); ++i) {
      std::cout << "guest boot " << i + 1 << " died before /init: " << run.bootOopses[i]
                << (i + 1 < static_cast<std::size_t>(run.boots) ? "; booting once more" : "")
                << std::endl;
    }
    const std::string release = GuestRelease(run.serial);
    // The one line a reader of the test's output looks at: a retried boot shows there too.
    std::cout << "guest run " << run.folder << ": kernel " << release << ", " << config.cpus
              << " CPU(s), " << run.boots << " boot(s)"
              << (run.bootOopses.empty() ? ""
                                         : ", retried after an Oops at boot (" +
                                               std::to_string(run.bootOopses.size()) + " of " +
                                               std::to_string(run.boots) + " boots)")
              << ", " << run.seconds << " s wall" << std::endl;
    ::testing::Test::RecordProperty("boot_oopses", std::to_string(run.bootOopses.size()));
    for (const auto& [name, step] : run.steps) {
      std::cout << "  step " << name << ": exit " << step.status << ", " << step.seconds
                << " s guest time" << std::endl;
    }
    ::testing::Test::RecordProperty("guest_seconds", std::to_string(run.seconds));
    ::testing::Test::RecordProperty("guest_boots", std::to_string(run.boots));
    EXPECT_EQ(release.rfind(config.series + ".", 0), 0u)
        << "the guest runs kernel '" << release << "', not a " << config.series << " kernel";
    EXPECT_TRUE(run.finished) << "the guest did not reach the end of its run script; serial log "
                              << run.folder << "/serial.log";
    EXPECT_EQ(run.qemuStatus, 0) << "QEMU did not power off by itself within the timeout";
    EXPECT_EQ(run.frontStatus, 0) << run.frontLog;
    return run;
  }

  // Keeps the recording of a recorded_step beside the run it recorded (arguments, exit
  // status, output lines), as NAME.recording.json and NAME.run.json in the run's folder and,
  // when ZOVA_RECORDINGS_OUT names a folder, there as SERIES-NAME.* (tests/replay/record.sh).
  void KeepRecording(const GuestRun& run, const std::string& step, const std::string& name,
                     const std::vector<std::string>& args) {
    SCOPED_TRACE(step);
    ASSERT_TRUE(run.steps.count(step)) << run.Describe(step);
    ASSERT_TRUE(run.steps.count(step + ".recording")) << run.Describe(step + ".recording");
    const std::string text =
        Gunzip(FromBase64(run.steps.at(step + ".recording").output), folder + "/" + name + ".gz");
    std::string error;
    const auto recording = platform::recording::ParseRecording(text, name, error);
    ASSERT_TRUE(recording.has_value()) << error;
    EXPECT_EQ(recording->origin.host, "linux");
    EXPECT_EQ(recording->origin.kernel, GuestRelease(run.serial));
    nlohmann::json lines = nlohmann::json::array();
    for (const std::string& line : Lines(run.steps.at(step).output)) lines.push_back(line);
    const nlohmann::json described = {{"args", args},
                                      {"status", run.steps.at(step).status},
                                      {"kernel", recording->origin.kernel},
                                      {"bundle", "guest"},
                                      {"output", lines}};
    std::vector<std::string> folders = {folder};
    if (const char* out = std::getenv("ZOVA_RECORDINGS_OUT"); out != nullptr && *out != '\0') {
      folders.push_back(out);
    }
    for (const std::string& where : folders) {
      const std::string base = where + "/" + (where == folder ? "" : config.series + "-") + name;
      std::ofstream(base + ".recording.json", std::ios::binary) << text;
      WriteJson(base + ".run.json", described);
    }
  }

  GuestConfig config;
  KernelGeneration kernel = KernelGeneration::Linux6_1;
  std::string folder;
  std::string scenarioPath;
  nlohmann::json scenario;
};

TEST_F(QemuGuestTest, UpdatesTheCameraThroughUvcvideoAsADesktopUser) {
  const std::vector<std::uint8_t> video = ReadFileBytes(config.bundle + "/VIDEO.bin");
  const std::vector<std::uint8_t> ble = ReadFileBytes(config.bundle + "/VIDEOBLE.bin");
  const std::vector<std::uint8_t> eepromText = ReadFileBytes(config.bundle + "/EEPROM.bin");
  const auto eeprom = ParseS19(std::string(eepromText.begin(), eepromText.end()));
  ASSERT_TRUE(eeprom.has_value()) << "EEPROM.bin does not parse";
  const std::map<std::string, std::string> imageVersions = {
      {"video", VideoImageVersion(video).value_or("?")},
      {"eeprom", EepromVersion(*eeprom).value_or("?")},
      {"videoble", BleImageVersion(ble).value_or("?")}};
  const std::map<std::string, std::string> before = ScenarioVersions(CameraEntry(scenario));
  for (const auto& [task, version] : imageVersions) {
    ASSERT_NE(before.at(task), version) << task << ": the sample camera already has the image";
  }

  // The kernel's view of every control, plus a selector the descriptors do not declare and a
  // unit that does not exist: uvcvideo must refuse those two itself.
  std::string probe = "zova-uvc-probe /dev/video0";
  for (const auto& control : CameraControls()) {
    probe +=
        " " + std::to_string(CameraUnitId(control.unit)) + ":" + std::to_string(control.selector);
  }
  const std::string undeclared = std::to_string(cameraid::kDeviceInfoUnit) + ":9";
  probe += " " + undeclared + " 2:1";

  const std::string script =
      "wait_for_video 30\n"
      "step id id\n"
      "step probe " +
      probe +
      "\n"
      "background pnpwatch zova-pnpwatch\n"
      "wait_for_count /tmp/pnpwatch.out watching 1 30\n"
      "recorded_step versioninfo-before zova-fwupdate --versioninfo\n"
      "recorded_step silentupdate zova-fwupdate --silentupdate\n"
      // Each task reboots the camera at its end; the last one comes back after the updater exits.
      "wait_for_count /tmp/pnpwatch.out 'Device arrival' 3 30\n"
      "wait_for_video 30\n"
      "step versioninfo-after zova-fwupdate --versioninfo\n"
      "finish_background pnpwatch\n";
  GuestRun run = Run(script);

  // The updater ran as an ordinary user whom group video lets at the camera.
  ASSERT_TRUE(run.steps.count("id")) << run.Describe("id");
  EXPECT_THAT(run.steps["id"].output, HasSubstr("uid=1000(zova)"));
  EXPECT_THAT(run.steps["id"].output, HasSubstr("44(video)"));

  ASSERT_TRUE(run.steps.count("probe")) << run.Describe("probe");
  const std::string& probed = run.steps["probe"].output;
  for (const auto& control : CameraControls()) {
    SCOPED_TRACE(control.name);
    char expected[64];
    std::snprintf(expected, sizeof(expected), "control %u:%u info=0x%02x len=%u",
                  CameraUnitId(control.unit), control.selector,
                  (control.get ? 1u : 0u) | (control.set ? 2u : 0u), control.length);
    EXPECT_THAT(probed, HasSubstr(expected)) << probed;
  }
  EXPECT_THAT(probed, HasSubstr("control " + undeclared + " info=ENOENT"));
  EXPECT_THAT(probed, HasSubstr("control 2:1 info=ENOENT"));
  // IXU_FIRMWARE_VERSION of "2.2.100": minor, major, build low, build high.
  EXPECT_THAT(probed, HasSubstr("control 8:1 info=0x01 len=4 cur=02 02 64 00"));

  ASSERT_TRUE(run.steps.count("versioninfo-before")) << run.Describe("versioninfo-before");
  EXPECT_EQ(run.steps["versioninfo-before"].status, 0) << run.Describe("versioninfo-before");
  EXPECT_EQ(DeviceVersions(run.steps["versioninfo-before"].output), before)
      << run.Describe("versioninfo-before");

  ASSERT_TRUE(run.steps.count("silentupdate")) << run.Describe("silentupdate");
  EXPECT_EQ(run.steps["silentupdate"].status, 0) << run.Describe("silentupdate");
  EXPECT_TRUE(HasLineEndingWith(run.steps["silentupdate"].output, "Info: Update successful."))
      << run.Describe("silentupdate");

  ASSERT_TRUE(run.steps.count("versioninfo-after")) << run.Describe("versioninfo-after");
  EXPECT_EQ(run.steps["versioninfo-after"].status, 0) << run.Describe("versioninfo-after");
  EXPECT_EQ(DeviceVersions(run.steps["versioninfo-after"].output), imageVersions)
      << run.Describe("versioninfo-after");

  KeepRecording(run, "versioninfo-before", "versioninfo", {"--versioninfo"});
  KeepRecording(run, "silentupdate", "silentupdate", {"--silentupdate"});

  // Each reboot: the camera leaves and comes back on the same port (bus 1, port 1).
  ASSERT_TRUE(run.steps.count("pnpwatch")) << run.Describe("pnpwatch");
  // Location 0x01100000 (bus 1, port 1) as a signed decimal, the ids in lower-case hex.
  char ids[32];
  std::snprintf(ids, sizeof(ids), "&VID_%04x&PID_%04x", ZOVA_VENDOR_ID, kCameraProduct);
  const std::string path = std::string("\\\\?\\LOC_17825792") + ids;
  std::vector<std::string> events;
  for (const std::string& line : Lines(run.steps["pnpwatch"].output)) {
    if (line.rfind("Device ", 0) == 0) events.push_back(line);
  }
  std::vector<std::string> expected;
  for (int reboot = 0; reboot < 3; ++reboot) {
    expected.push_back("Device removal: " + path);
    expected.push_back("Device arrival: " + path);
  }
  EXPECT_THAT(events, ElementsAreArray(expected)) << run.Describe("pnpwatch");

  // The camera's flash, as the front wrote it back.
  nlohmann::json after = ReadJson(scenarioPath);
  ASSERT_FALSE(after.is_discarded()) << "the scenario file was left unreadable";
  const nlohmann::json& camera = CameraEntry(after);
  EXPECT_EQ(camera.value("video", ""), imageVersions.at("video"));
  EXPECT_EQ(camera.value("ble", ""), imageVersions.at("videoble"));
  EXPECT_EQ(after["devices"].size(), scenario["devices"].size()) << "other devices were lost";
  // The last download is the BLE payload: the image after its 16-byte header, padded.
  const std::vector<std::uint8_t> bleDownload = BleDownload(ble);
  ASSERT_TRUE(camera.contains("lastDownload")) << camera.dump(2);
  EXPECT_EQ(camera["lastDownload"].value("channel", ""), "ble");
  EXPECT_EQ(camera["lastDownload"].value("bytes", 0u), bleDownload.size());
  EXPECT_EQ(camera["lastDownload"].value("sha256", ""), Sha256Hex(bleDownload));
  // Every byte of the S19 image is in the EEPROM; the brand byte is restored to Zentrova.
  const std::vector<std::uint8_t> bytes = HexBytes(camera.value("eepromBytes", ""));
  ASSERT_GE(bytes.size(), 0x200u) << camera.dump(2);
  int differing = 0;
  for (const auto& [address, value] : *eeprom) {
    const std::uint8_t want = address == 0x0121 ? 0xBB : value;
    if (address >= bytes.size() || bytes[address] != want) ++differing;
  }
  EXPECT_EQ(differing, 0) << "EEPROM bytes differ from the S19 image";
  EXPECT_EQ(bytes[0x0121], 0xBB);
}

TEST_F(QemuGuestTest, FailingFinalizeEndsWithExitOneAndItsLogLines) {
  nlohmann::json& camera = CameraEntry(scenario);
  camera["faults"]["finalize"]["video"] = {{"busyPolls", 1}, {"result", "fail"}};
  // The first two status reads stall: through uvcvideo a STALL must come back as the same
  // pipe-stalled result the virtual bus gives, and the task must retry them.
  camera["faults"]["statusReadFailures"] = 2;
  const std::string videoBefore = camera.value("video", "");

  GuestRun run =
      Run("wait_for_video 30\n"
          "recorded_step silentupdate zova-fwupdate --silentupdate\n");
  KeepRecording(run, "silentupdate", "failing-finalize", {"--silentupdate"});

  ASSERT_TRUE(run.steps.count("silentupdate")) << run.Describe("silentupdate");
  const GuestStep& update = run.steps["silentupdate"];
  EXPECT_EQ(update.status, 1) << run.Describe("silentupdate");
  for (const char* line :
       {"Info: Sending firmware image data ...", "Info: Finalizing firmware update ...",
        "ERROR: Device returned firmware update failure during finalization.",
        "ERROR: Unable to update video device: Finalization failed.", "ERROR: Update failed."}) {
    EXPECT_TRUE(HasLineEndingWith(update.output, line)) << line << "\n"
                                                        << run.Describe("silentupdate");
  }
  int stalls = 0;
  for (const std::string& line : Lines(update.output)) {
    if (line == "H264CameraControl Error: ControlRequest Failed with Error=-536854449") ++stalls;
  }
  EXPECT_EQ(stalls, 2) << "two stalled status reads, reported as 0xE000404F\n"
                       << run.Describe("silentupdate");
  // A failed video task ends the run: no reboot, nothing flashed.
  EXPECT_THAT(update.output, ::testing::Not(HasSubstr("Sending EEPROM image data")));
  nlohmann::json after = ReadJson(scenarioPath);
  EXPECT_EQ(CameraEntry(after).value("video", ""), videoBefore);
  EXPECT_THAT(run.frontLog, HasSubstr("1 connects, 0 disconnects")) << run.frontLog;
}

// Unit id -> guidExtensionCode of each extension unit lsusb -v reports.
std::map<int, std::string> LsusbExtensionUnits(const std::string& output) {
  static const std::regex kSubtype("^\\s*bDescriptorSubtype\\s+6 \\(EXTENSION_UNIT\\)$");
  static const std::regex kUnitId("^\\s*bUnitID\\s+(\\d+)$");
  static const std::regex kGuid("^\\s*guidExtensionCode\\s+(\\{[0-9a-fA-F-]+\\})$");
  std::map<int, std::string> units;
  bool inUnit = false;
  int unit = -1;
  std::smatch match;
  for (const std::string& line : Lines(output)) {
    if (line.find("Descriptor:") != std::string::npos) {
      inUnit = false;
      unit = -1;
    } else if (std::regex_match(line, kSubtype)) {
      inUnit = true;
    } else if (inUnit && std::regex_match(line, match, kUnitId)) {
      unit = std::stoi(match[1]);
    } else if (inUnit && unit >= 0 && std::regex_match(line, match, kGuid)) {
      units[unit] = match[1];
    }
  }
  return units;
}

TEST_F(QemuGuestTest, RefusalsCarryTheKernelsErrnoAndLsusbParsesTheDescriptors) {
  // Each refusal the camera model gives, by its request error code: the real driver must answer
  // it with the errno the umockdev driver plays for this kernel generation.
  nlohmann::json& camera = CameraEntry(scenario);
  camera["faults"]["eepromWriteFailures"] = {{"16", 1}};
  camera["faults"]["rebootFails"] = true;
  struct Refusal {
    const char* what;
    std::string request;
    std::uint8_t code;
  };
  const std::string chunk(64, '0');
  const Refusal refusals[] = {
      {"firmware data outside a download", "set:3:3=" + chunk, 2},
      {"EEPROM write the camera fails", "set:4:4=5a", 2},
      {"reboot the camera refuses", "set:6:17=01000000", 2},
      {"EEPROM address past the end", "set:4:3=ffff", 4},
      {"GET_MIN, which the controls do not answer", "min:8:1", 7},
      {"reboot with an unknown command", "set:6:17=02000000", 8},
  };
  // The EEPROM window at address 16, where the write fails.
  std::string probe = "zova-uvc-probe /dev/video0 set:4:3=1000";
  for (const Refusal& refusal : refusals) probe += " " + refusal.request;

  char device[16];
  std::snprintf(device, sizeof(device), "%04x:%04x", ZOVA_VENDOR_ID, kCameraProduct);
  GuestRun run =
      Run("wait_for_video 30\n"
          "step refusals " +
          probe +
          "\n"
          // As root: lsusb -v opens the device for what sysfs does not hold.
          "root_step lsusb lsusb -v -d " +
          std::string(device) +
          "\n"
          // The updater meets the refused reboot: its stall and errno go into the recording.
          "recorded_step silentupdate zova-fwupdate --silentupdate\n");
  KeepRecording(run, "silentupdate", "refused-reboot", {"--silentupdate"});
  ASSERT_TRUE(run.steps.count("silentupdate")) << run.Describe("silentupdate");
  EXPECT_EQ(run.steps["silentupdate"].status, 1) << run.Describe("silentupdate");
  EXPECT_TRUE(HasLineEndingWith(run.steps["silentupdate"].output,
                                "ERROR: Unable to update video device: Reboot failed."))
      << run.Describe("silentupdate");

  ASSERT_TRUE(run.steps.count("refusals")) << run.Describe("refusals");
  const std::string& answers = run.steps["refusals"].output;
  std::cout << "errno of each refusal on " << config.series << ":\n" << answers;
  EXPECT_THAT(answers, HasSubstr("set 4:3=1000 ok\n")) << answers;
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    const std::string kind = refusal.request.substr(0, 3);
    const std::string expected = kind + " " + refusal.request.substr(4) + " " +
                                 strerrorname_np(UvcvideoStallErrno(kernel, refusal.code)) + "\n";
    EXPECT_THAT(answers, HasSubstr(expected)) << "request error code " << int(refusal.code) << "\n"
                                              << answers;
  }

  ASSERT_TRUE(run.steps.count("lsusb")) << run.Describe("lsusb");
  const GuestStep& lsusb = run.steps["lsusb"];
  EXPECT_EQ(lsusb.status, 0) << lsusb.output;
  EXPECT_THAT(lsusb.output, HasSubstr("VideoControl Interface Descriptor:")) << lsusb.output;
  // The catalogue's five GUID constants name four units (VID_CAP_EXTENSION_UNIT is AIT_CUSTOM's
  // GUID in upper case); lsusb prints each in the canonical text form.
  std::map<int, std::string> expectedUnits;
  for (const CameraUnit unit : {CameraUnit::AitCustom, CameraUnit::TestDebug,
                                CameraUnit::PeripheralControl, CameraUnit::DeviceInfo}) {
    expectedUnits[CameraUnitId(unit)] = "{" + std::string(CameraUnitGuid(unit)) + "}";
  }
  EXPECT_EQ(LsusbExtensionUnits(lsusb.output), expectedUnits) << lsusb.output;
  // lsusb's complaints about a descriptor ("Warning: Descriptor too short", "junk at
  // descriptor end", "** UNRECOGNIZED", "Invalid desc subtype", ...).
  static const std::regex kComplaint("warning|junk|unrecognized|invalid|couldn't|can't",
                                     std::regex::icase);
  for (const std::string& line : Lines(lsusb.output)) {
    EXPECT_FALSE(std::regex_search(line, kComplaint)) << line;
  }
}

}  // namespace
}  // namespace zentrova::tests

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string error;
  std::optional<zentrova::tests::GuestConfig> config =
      zentrova::tests::GuestConfig::FromEnvironment(error);
  if (!config) {
    std::cerr << "the guest test's environment is incomplete (" << error << ")" << std::endl;
    return 1;
  }
  std::string why;
  if (!zentrova::tests::QemuCanStart(config->qemu, why)) {
    std::cout << "SKIPPED: QEMU cannot start a virtual machine here: " << why << std::endl;
    return 77;
  }
  zentrova::tests::g_config = &*config;
  return RUN_ALL_TESTS();
}
