// The updater replaying recorded runs: each committed recording of the QEMU guest's kernels
// gives the same exit status and log lines as the run that was recorded; runs recorded here
// through the virtual bus (an update, stalls, an unplug between tasks) replay the same way; a
// different image diverges at its first differing piece; files that are no recording, or no
// place for one, are refused in one line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/recording/Recording.h"
#include "tests/e2e/Process.h"
#include "tests/support/TempDir.h"

namespace zentrova::replay {
namespace {

namespace fs = std::filesystem;
using e2e::EnvChanges;
using e2e::ProcessResult;
using nlohmann::json;

const std::string kBinary = ZOVA_FWUPDATE_BINARY;
const std::string kGuestBundle = ZOVA_REPLAY_BUNDLE_DIR;
const std::string kBundle = ZOVA_BUILD_BUNDLE_DIR;
const std::string kRecordings = ZOVA_RECORDINGS_DIR;
// The committed recordings: four runs on each of the guest's two kernels.
constexpr std::size_t kCommittedRuns = 8;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The log lines of a run as two runs of the same conversation share them: progress dots and
// empty lines come with time, not with the camera, and "Update started." is the console's own
// thread, which may come before or after the worker's first line.
struct LogLines {
  std::vector<std::string> ordered;
  int updateStarted = 0;
  friend bool operator==(const LogLines&, const LogLines&) = default;
};

LogLines Normalized(const std::vector<std::string>& lines) {
  LogLines log;
  for (std::string line : lines) {
    line.erase(0, line.find_first_not_of('.'));
    if (line.empty()) continue;
    if (line == "Info: Update started.") {
      ++log.updateStarted;
      continue;
    }
    log.ordered.push_back(line);
  }
  return log;
}

std::string Joined(const LogLines& log) {
  std::string text;
  for (const std::string& line : log.ordered) text += line + "\n";
  return text + "(Update started. x" + std::to_string(log.updateStarted) + ")\n";
}

class ReplayFixture : public ::testing::Test {
 protected:
  EnvChanges Env(const std::string& bundle) const {
    return {{"ZOVA_BUNDLE_DIR", bundle},
            {"XDG_RUNTIME_DIR", dir.path()},
            {"XDG_STATE_HOME", dir.Path("state")},
            {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zova-system-bus"},
            {"ZOVA_VIRTUAL_USB", std::nullopt},
            {"ZOVA_REPLAY", std::nullopt},
            {"ZOVA_RECORD", std::nullopt},
            {"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt}};
  }
  // The program with standard error joined to its output, as the guest's steps are.
  ProcessResult Run(const std::vector<std::string>& args, EnvChanges env) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", kBinary};
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::RunProcess(argv, env);
  }
  ProcessResult Replay(const std::string& recording, const std::vector<std::string>& args,
                       const std::string& bundle) {
    EnvChanges env = Env(bundle);
    env["ZOVA_REPLAY"] = recording;
    return Run(args, env);
  }
  // Records `args` on the sample camera with `faults` into FILE.
  ProcessResult Record(const std::string& file, const std::vector<std::string>& args,
                       const json& faults, const std::string& bundle) {
    json scenario = json::parse(ReadFile(kBundle + "/virtual-camera.json"));
    scenario["timeScale"] = 0.001;
    for (json& device : scenario["devices"]) {
      if (device["id"] == "cam" && !faults.is_null()) device["faults"] = faults;
    }
    const std::string path = dir.Path("scenario-" + std::to_string(++scenarios) + ".json");
    std::ofstream(path) << scenario.dump(2);
    EnvChanges env = Env(bundle);
    env["ZOVA_VIRTUAL_USB"] = path;
    env["ZOVA_RECORD"] = file;
    return Run(args, env);
  }

  testing::TempDir dir{"replay"};
  int scenarios = 0;
};

std::vector<std::string> CommittedRuns() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(kRecordings, error)) {
    const std::string file = entry.path().filename().string();
    const std::string suffix = ".run.json";
    if (file.size() > suffix.size() && file.ends_with(suffix)) {
      names.push_back(file.substr(0, file.size() - suffix.size()));
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CommittedRecordingsTest, EveryGuestRunIsThere) {
  const std::vector<std::string> runs = CommittedRuns();
  EXPECT_EQ(runs.size(), kCommittedRuns) << "tests/replay/record.sh records them";
  for (const std::string series : {"6.1", "6.12"}) {
    for (const std::string run :
         {"versioninfo", "silentupdate", "failing-finalize", "refused-reboot"}) {
      EXPECT_NE(std::find(runs.begin(), runs.end(), series + "-" + run), runs.end())
          << series << "-" << run;
    }
  }
}

class CommittedRecordingTest : public ReplayFixture,
                               public ::testing::WithParamInterface<std::string> {};

TEST_P(CommittedRecordingTest, ReplaysWithTheRecordedStatusAndLogLines) {
  const std::string base = kRecordings + "/" + GetParam();
  const json run = json::parse(ReadFile(base + ".run.json"));
  const std::string bundle = run.value("bundle", "") == "guest" ? kGuestBundle : kBundle;
  const ProcessResult replayed =
      Replay(base + ".recording.json", run["args"].get<std::vector<std::string>>(), bundle);
  ASSERT_FALSE(replayed.timedOut);
  EXPECT_EQ(replayed.status, run["status"].get<int>()) << replayed.out;
  const LogLines recorded = Normalized(run["output"].get<std::vector<std::string>>());
  const LogLines now = Normalized(Lines(replayed.out));
  EXPECT_EQ(now, recorded) << "recorded:\n" << Joined(recorded) << "replayed:\n" << Joined(now);
  // The kernel's own errno for a refusal is in the recording beside the result code.
  if (GetParam().find("refused") != std::string::npos ||
      GetParam().find("failing") != std::string::npos) {
    const std::string text = ReadFile(base + ".recording.json");
    const char* errnoName =
        GetParam().rfind("6.1-", 0) == 0 ? "\"errnoName\":\"EILSEQ\"" : "\"errnoName\":\"EACCES\"";
    EXPECT_NE(text.find(errnoName), std::string::npos) << GetParam();
  }
}

// The writer prints each committed recording, read back, as the very bytes it wrote then: a
// faster printer did not change the text of the format.
TEST_P(CommittedRecordingTest, PrintsBackAsTheSameBytes) {
  const std::string path = kRecordings + "/" + GetParam() + ".recording.json";
  const std::string text = ReadFile(path);
  std::string error;
  const std::optional<platform::recording::Recording> recording =
      platform::recording::ParseRecording(text, path, error);
  ASSERT_TRUE(recording.has_value()) << error;
  const std::string printed = platform::recording::PrintRecording(*recording);
  EXPECT_EQ(printed.size(), text.size());
  EXPECT_TRUE(printed == text)
      << "first difference at byte "
      << std::mismatch(printed.begin(), printed.end(), text.begin(), text.end()).first -
             printed.begin();
}

INSTANTIATE_TEST_SUITE_P(Guest, CommittedRecordingTest, ::testing::ValuesIn(CommittedRuns()),
                         [](const auto& test) {
                           std::string name = test.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// Runs recorded here through the virtual bus replay as they ran.
struct VirtualRun {
  const char* name;
  std::vector<std::string> args;
  json faults;
  int status;
  std::vector<std::string> lines;  // lines the run must have had
};

class VirtualRecordingTest : public ReplayFixture,
                             public ::testing::WithParamInterface<VirtualRun> {};

TEST_P(VirtualRecordingTest, ReplaysTheSameLinesAndStatus) {
  const VirtualRun& c = GetParam();
  const std::string file = dir.Path("run.json");
  const ProcessResult recorded = Record(file, c.args, c.faults, kGuestBundle);
  ASSERT_FALSE(recorded.timedOut);
  ASSERT_EQ(recorded.status, c.status) << recorded.out;
  for (const std::string& line : c.lines) {
    EXPECT_NE(recorded.out.find(line + "\n"), std::string::npos) << line << "\n" << recorded.out;
  }
  std::string error;
  const auto recording = platform::recording::ReadRecording(file, error);
  ASSERT_TRUE(recording.has_value()) << error;
  EXPECT_EQ(recording->origin.host, "virtual");

  const ProcessResult replayed = Replay(file, c.args, kGuestBundle);
  ASSERT_FALSE(replayed.timedOut);
  EXPECT_EQ(replayed.status, recorded.status) << replayed.out;
  EXPECT_EQ(Normalized(Lines(replayed.out)), Normalized(Lines(recorded.out)))
      << "recorded:\n"
      << recorded.out << "replayed:\n"
      << replayed.out;
}

const std::string kStall = "H264CameraControl Error: ControlRequest Failed with Error=-536854449";

INSTANTIATE_TEST_SUITE_P(
    Runs, VirtualRecordingTest,
    ::testing::Values(
        VirtualRun{"update", {"--silentupdate"}, json(), 0, {"Info: Update successful."}},
        VirtualRun{"versioninfo", {"--versioninfo"}, json(), 0, {}},
        // Stalled status reads, then a finalize that fails.
        VirtualRun{"failingFinalize",
                   {"--silentupdate"},
                   {{"statusReadFailures", 2},
                    {"finalize", {{"video", {{"busyPolls", 1}, {"result", "fail"}}}}}},
                   1,
                   {kStall, "ERROR: Unable to update video device: Finalization failed."}},
        // An EEPROM write the camera refuses every time (at a byte the camera does not hold
        // yet: one it holds is not written).
        VirtualRun{"eepromWriteRefused",
                   {"--silentupdate"},
                   {{"eepromWriteFailures", {{"32", 100}}}},
                   1,
                   {kStall, "ERROR: Unable to update video EEPROM: Failed to send image data."}},
        // The camera leaves at the video task's reboot and stays away: the tasks after it
        // find no camera.
        VirtualRun{"unplugBetweenTasks",
                   {"--silentupdate"},
                   {{"staysAwayAfterReboot", true}},
                   1,
                   {"Info: Successfully completed task 'Update video device'."}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ReplayFixture, ADifferentVideoImageDivergesAtItsFirstDifferingPiece) {
  const std::string file = dir.Path("update.json");
  ASSERT_EQ(Record(file, {"--silentupdate"}, json(), kGuestBundle).status, 0);
  // The same bundle with one byte of the main firmware changed, in its fifth piece.
  const std::string bundle = dir.Path("bundle");
  fs::copy(kGuestBundle, bundle, fs::copy_options::recursive);
  const std::string video = bundle + "/VIDEO.bin";
  std::string image = ReadFile(video);
  ASSERT_GT(image.size(), 200u);
  image[4 * 32 + 7] = static_cast<char>(image[4 * 32 + 7] ^ 0x5A);
  std::ofstream(video, std::ios::binary | std::ios::trunc) << image;
  // A legitimate other image: the bundle's digest list names it.
  const auto newDigest = platform::recording::Sha256Of(
      reinterpret_cast<const std::uint8_t*>(image.data()), image.size());
  std::string sums;
  for (const std::string& line : Lines(ReadFile(bundle + "/SHA256SUMS"))) {
    sums += line.ends_with(" VIDEO.bin")
                ? platform::recording::Hex(newDigest.data(), 32) + line.substr(64) + "\n"
                : line + "\n";
  }
  std::ofstream(bundle + "/SHA256SUMS", std::ios::trunc) << sums;

  const ProcessResult replayed = Replay(file, {"--silentupdate"}, bundle);
  ASSERT_FALSE(replayed.timedOut);
  EXPECT_EQ(replayed.status, 1) << replayed.out;
  EXPECT_EQ(replayed.out.find("Update successful"), std::string::npos) << replayed.out;
  std::vector<std::string> divergences;
  for (const std::string& line : Lines(replayed.out)) {
    if (line.find("ERROR: Replay of ") == 0) divergences.push_back(line);
  }
  ASSERT_EQ(divergences.size(), 1u) << replayed.out;
  const std::string& line = divergences[0];
  EXPECT_NE(line.find(", piece 5 of 128 of SET_CUR unit 3 selector 3 (AITXU_SET_FW_DATA)"),
            std::string::npos)
      << line;
  // Both digests: the recorded piece's and the one asked.
  const std::string asked(image.data() + 4 * 32, 32);
  const auto digest = platform::recording::Sha256Of(
      reinterpret_cast<const std::uint8_t*>(asked.data()), asked.size());
  EXPECT_NE(line.find("asked one with SHA-256 " + platform::recording::Hex(digest.data(), 32)),
            std::string::npos)
      << line;
  EXPECT_NE(line.find("recorded a piece with SHA-256 "), std::string::npos) << line;
}

TEST_F(ReplayFixture, FilesThatAreNoRecordingAreRefusedInOneLine) {
  const std::string good = dir.Path("good.json");
  ASSERT_EQ(Record(good, {"--versioninfo"}, json(), kGuestBundle).status, 0);
  const std::string text = ReadFile(good);
  std::string garbage =
      R"({"format":"zova-fwupdate usb recording","formatVersion":1,"devices":[],"events":[)";
  for (int i = 0; i < 100000; ++i) {
    garbage += (i == 0 ? "" : ",") + std::string("{\"n\":") + std::to_string(i + 1) +
               ",\"op\":\"control\"}";
  }
  garbage += "]}";
  std::string otherVersion = text;
  otherVersion.replace(otherVersion.find("\"formatVersion\": 1"), 18, "\"formatVersion\": 9");
  std::string nul = text;
  nul[text.size() / 2] = '\0';
  const std::vector<std::pair<std::string, std::string>> files = {
      {"truncated", text.substr(0, text.size() - text.size() / 3)},
      {"other-version", otherVersion},
      {"nul", nul},
      {"garbage", garbage},
      {"deep", std::string(200, '[') + std::string(200, ']')},
  };
  std::vector<std::string> paths;
  for (const auto& [name, content] : files) {
    paths.push_back(dir.Path(name + ".json"));
    std::ofstream(paths.back(), std::ios::binary) << content;
  }
  paths.push_back(dir.Path("fifo.json"));
  ASSERT_EQ(::mkfifo(paths.back().c_str(), 0600), 0);
  paths.push_back(dir.Path("link.json"));
  ASSERT_EQ(::symlink(good.c_str(), paths.back().c_str()), 0);
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const ProcessResult result = Replay(path, {"--versioninfo"}, kGuestBundle);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 1);
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 1u) << result.out;
    EXPECT_EQ(lines[0].rfind("zova-fwupdate: " + path, 0), 0u) << lines[0];
  }
}

TEST_F(ReplayFixture, ARecordingIsNeverWrittenOverALinkOrAFifo) {
  const std::string kept = dir.Path("kept.txt");
  std::ofstream(kept) << "someone else's";
  const std::string link = dir.Path("link.json");
  ASSERT_EQ(::symlink(kept.c_str(), link.c_str()), 0);
  const std::string fifo = dir.Path("fifo.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& target : {link, fifo}) {
    SCOPED_TRACE(target);
    const ProcessResult result = Record(target, {"--versioninfo"}, json(), kGuestBundle);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Lines(result.out).size(), 1u) << result.out;
    EXPECT_NE(result.out.find("the recording is not written over it"), std::string::npos);
  }
  EXPECT_EQ(ReadFile(kept), "someone else's");
  struct stat info {};
  EXPECT_EQ(::lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));

  // A file of its own is written private, with the serial masked when asked.
  const std::string file = dir.Path("masked.json");
  std::ofstream(file) << "old";
  ::chmod(file.c_str(), 0644);
  EnvChanges env = Env(kGuestBundle);
  json scenario = json::parse(ReadFile(kBundle + "/virtual-camera.json"));
  scenario["timeScale"] = 0.001;
  std::ofstream(dir.Path("scenario.json")) << scenario.dump();
  env["ZOVA_VIRTUAL_USB"] = dir.Path("scenario.json");
  env["ZOVA_RECORD"] = file;
  env["ZOVA_RECORD_MASK_SERIAL"] = "1";
  ASSERT_EQ(Run({"--versioninfo"}, env).status, 0);
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string text = ReadFile(file);
  EXPECT_EQ(text.find("ZC08810001"), std::string::npos);
  EXPECT_NE(text.find("\"serialNumber\":\"masked-"), std::string::npos);
}

TEST_F(ReplayFixture, AStopSignalStillLeavesTheRecordingOfTheRunSoFar) {
  // The camera sends SIGTERM right after its first firmware version read: outside a write the
  // signal ends the process, after the recording is written.
  const std::string file = dir.Path("stopped.json");
  const ProcessResult result = Record(
      file, {"--versioninfo"},
      {{"signalAt", {{"control", "IXU_FIRMWARE_VERSION"}, {"request", 1}, {"signal", "TERM"}}}},
      kGuestBundle);
  ASSERT_FALSE(result.timedOut);
  std::string error;
  const auto recording = platform::recording::ReadRecording(file, error);
  ASSERT_TRUE(recording.has_value()) << error << "\n" << result.out;
  bool versionRead = false;
  for (const auto& event : recording->events) {
    if (event.op == platform::recording::Op::Control &&
        event.control.controlName == "IXU_FIRMWARE_VERSION" &&
        event.control.setup.bRequest == 0x81) {
      versionRead = true;
    }
  }
  EXPECT_TRUE(versionRead);
}

}  // namespace
}  // namespace zentrova::replay
