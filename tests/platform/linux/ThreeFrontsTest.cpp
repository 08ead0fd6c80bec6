// One run, three fronts: `--versioninfo` of the sample camera, and an update whose finalize
// fails after two stalled status reads, each recorded through the virtual bus,
// through the Linux host over umockdev (the umockdev driver playing uvcvideo), and through the
// real uvcvideo of the QEMU guest's two kernels (the committed recordings). The UVC requests
// and their answers must agree; the errno column shows each kernel's own and is left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/recording/Recording.h"
#include "platform/virtual/Scenario.h"
#include "platform/virtual/VirtualCamera.h"
#include "tests/e2e/Process.h"
#include "tests/platform/linux/FakeCamera.h"
#include "tests/platform/linux/UvcDriverHandler.h"
#include "tests/support/TempDir.h"

namespace zentrova::platform::linuxhost {
namespace {

namespace recording = platform::recording;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The class requests of a recording with their answers, one line each.
std::vector<std::string> UvcConversation(const std::string& path) {
  std::string error;
  const auto read = recording::ReadRecording(path, error);
  EXPECT_TRUE(read.has_value()) << error;
  std::vector<std::string> lines;
  if (!read) return lines;
  for (const recording::Event& event : read->events) {
    const recording::ControlExchange& control = event.control;
    if (event.op != recording::Op::Control && event.op != recording::Op::Pieces) continue;
    if (event.op == recording::Op::Pieces) {
      lines.push_back(std::to_string(event.run.count) + " pieces of " +
                      recording::DescribeSetup(event.run.setup, event.run.controlName) +
                      " SHA-256 " + recording::Hex(event.run.sha256.data(), 32));
      continue;
    }
    if ((control.setup.bmRequestType & 0x60) != 0x20) continue;  // class requests only
    std::string line = recording::DescribeSetup(control.setup, control.controlName);
    line += (control.setup.bmRequestType & 0x80) != 0 ? " -> " + recording::Hex(control.received)
                                                      : " <- " + recording::Hex(control.sent);
    line += " result " + recording::HexNumber(control.result, 8);
    lines.push_back(line);
  }
  return lines;
}

struct Front {
  const char* run;  // the guest's recording: SERIES-RUN.recording.json
  const char* argument;
  nlohmann::json faults;
  int status;
  // The Linux host has the real clock: a run with the updater's waits (settles, polls) is left
  // to the two other fronts, since no test sleeps through them.
  bool onUmockdev;
};

class ThreeFrontsTest : public ::testing::TestWithParam<Front> {};

TEST_P(ThreeFrontsTest, TheRunIsTheSameConversationOnEachFront) {
  const Front& front = GetParam();
  zentrova::testing::TempDir dir("three-fronts");
  nlohmann::json sample =
      nlohmann::json::parse(ReadFile(std::string(ZOVA_BUILD_BUNDLE_DIR) + "/virtual-camera.json"));
  sample["timeScale"] = 0.001;
  for (auto& device : sample["devices"]) {
    if (device["id"] == "cam" && !front.faults.is_null()) device["faults"] = front.faults;
  }
  const std::string sampleText = sample.dump();
  const std::string scenarioPath = dir.Path("scenario.json");
  std::ofstream(scenarioPath) << sample.dump(2);
  const e2e::EnvChanges base = {{"ZOVA_BUNDLE_DIR", ZOVA_REPLAY_BUNDLE_DIR},
                                {"XDG_RUNTIME_DIR", dir.path()},
                                {"XDG_STATE_HOME", dir.Path("state")},
                                {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus"},
                                {"ZOVA_REPLAY", std::nullopt},
                                {"DISPLAY", std::nullopt}};

  // The virtual bus.
  e2e::EnvChanges env = base;
  env["ZOVA_VIRTUAL_USB"] = scenarioPath;
  env["ZOVA_RECORD"] = dir.Path("virtual.json");
  e2e::ProcessResult run = e2e::RunProcess({ZOVA_FWUPDATE_BINARY, front.argument}, env);
  ASSERT_EQ(run.status, front.status) << run.out << run.err;

  const std::vector<std::string> virtualBus = UvcConversation(dir.Path("virtual.json"));
  ASSERT_FALSE(virtualBus.empty());
  for (const char* series : {"6.1", "6.12"}) {
    EXPECT_EQ(UvcConversation(std::string(ZOVA_RECORDINGS_DIR) + "/" + series + "-" + front.run +
                              ".recording.json"),
              virtualBus)
        << "the " << series << " guest differs";
  }
  if (!front.onUmockdev) return;

  // The Linux host over umockdev, serving the sample's camera.
  std::string error;
  const auto scenario = virtualbus::Scenario::Parse(sampleText, "sample", error);
  ASSERT_TRUE(scenario.has_value()) << error;
  const virtualbus::CameraState* state = nullptr;
  for (const auto& device : scenario->devices) {
    if (device.kind == virtualbus::DeviceKind::Camera) state = &device.camera;
  }
  ASSERT_NE(state, nullptr);
  testing::Testbed testbed;
  virtualbus::VirtualCamera camera(*state);
  testing::UvcDriverHandler driver{camera, testing::KernelGeneration::Linux6_12};
  testing::AddCamera(testbed, camera, testing::CameraTree{});
  testbed.AttachIoctl(testing::kCaptureNode, driver.Base());
  env = base;
  env["ZOVA_VIRTUAL_USB"] = std::nullopt;
  env["ZOVA_RECORD"] = dir.Path("umockdev.json");
  run = e2e::RunProcess({ZOVA_FWUPDATE_BINARY, front.argument}, env);
  ASSERT_EQ(run.status, front.status) << run.out << run.err;

  EXPECT_EQ(UvcConversation(dir.Path("umockdev.json")), virtualBus) << "umockdev differs";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ThreeFrontsTest,
    ::testing::Values(Front{"versioninfo", "--versioninfo", nlohmann::json(), 0, true},
                      // As the guest test's failing finalize sets the camera up.
                      Front{"failing-finalize",
                            "--silentupdate",
                            {{"statusReadFailures", 2},
                             {"finalize", {{"video", {{"busyPolls", 1}, {"result", "fail"}}}}}},
                            1,
                            false}),
    [](const auto& test) {
      std::string name = test.param.run;
      name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
      return name;
    });

}  // namespace
}  // namespace zentrova::platform::linuxhost
