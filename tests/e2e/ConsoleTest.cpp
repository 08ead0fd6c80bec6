// The console updater end to end: the zova-fwupdate binary against the virtual camera of a
// scenario file, with the bundle's firmware images.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "base/Sha256.h"
#include "tests/e2e/ConsoleFixture.h"

namespace zentrova::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The console test on a bundle of its own, which a test may change, and run as a user would
// when it asks for that (root reads every file).
class BundleConsoleTest : public ConsoleTest {
 protected:
  // Hides the fixture's Run, which is not virtual, so tests on this class get bundle_ in the
  // environment instead of the shipped bundle. The finished command line is the optional setpriv
  // prefix, then the binary, then the test's arguments.
  ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), kBinary);
    // Only root needs this. An ordinary user already meets file modes, so the flag changes nothing
    // for one.
    if (withoutFileAccessOverride_ && ::geteuid() == 0) {
      // Without these two capabilities root meets file modes as a user does; setpriv is
      // util-linux's, on every Debian system.
      const std::vector<std::string> drop = {"/usr/bin/setpriv",
                                             "--inh-caps=-dac_override,-dac_read_search",
                                             "--bounding-set=-dac_override,-dac_read_search"};
      // The prefix goes in after the binary's path was put in front, so setpriv comes first and
      // takes the binary as the command it is to start.
      args.insert(args.begin(), drop.begin(), drop.end());
    }
    EnvChanges env = Env();
    env["ZOVA_BUNDLE_DIR"] = bundle_;
    return RunProcess(args, env);
  }

  // A copy of the shipped bundle for the runs that follow.
  std::string CopyBundle() {
    // Lies in the test's temporary directory and goes with it. Call this once after each SetUp:
    // dir_ is new then and bundle_ still names the old copy. A second call on the same dir_ would
    // throw, as fs::copy does not overwrite files unless told to.
    bundle_ = dir_ + "/bundle";
    fs::copy(kBundle, bundle_, fs::copy_options::recursive);
    return bundle_;
  }

  // The shipped bundle until CopyBundle is called. Tests change files only after that call,
  // because the shipped directory is shared with the other tests.
  std::string bundle_ = kBundle;
  // Not reset by SetUp, so a test that loops over cases has to clear it itself.
  bool withoutFileAccessOverride_ = false;
};

std::string Digest(const std::string& bytes) {
  return util::Sha256::Hex(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

TEST_F(ConsoleTest, VersionInfoListsTheCameraAndTouchesNothing) {
  // Compared byte for byte at the end: a listing must not write the camera's state back, not even
  // with the same content in another layout.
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
    // Read from the listing itself, so new images in the bundle need no change here. The tab in
    // the marker keeps VIDEO from matching the line of VIDEOBLE.
    const std::string target = TargetVersion(r.out, image);
    EXPECT_FALSE(target.empty()) << r.out;
    // Searched as one piece, which checks the order of the lines and that nothing stands between
    // them. The line break right after the id keeps "video" from matching "videoble".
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
  // The targets are taken from a listing before the update and compared afterwards with the
  // camera's stored state and with a second listing.
  ProcessResult list = Run({"--versioninfo"});
  const std::string video = TargetVersion(list.out, "VIDEO");
  const std::string eeprom = TargetVersion(list.out, "EEPROM");
  const std::string ble = TargetVersion(list.out, "VIDEOBLE");

  ProcessResult r = Run({"--silentupdate"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(EndsWith(r.out, "Info: Update successful.\n")) << r.out;
  // The inhibitor's line comes between the two since the update holds off sleep. The worker's
  // first line may come before "Update started." (it starts at once at timeScale 0), so only the
  // order is checked.
  const std::size_t starting =
      r.out.find(std::string("Info: Starting update ...\n") + kNoInhibitor);
  ASSERT_NE(starting, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Info: Update started.\n", starting), std::string::npos) << r.out;
  EXPECT_NE(r.out.find('.'), std::string::npos);

  // Camera returns a reference into the document it is given, so the document needs a name first.
  // The assignment below takes its argument by value, so the camera is copied out before the
  // document that holds it is replaced.
  json camera = Scenario();
  camera = Camera(camera);
  EXPECT_EQ(camera["video"], video);
  EXPECT_EQ(camera["ble"], ble);
  ASSERT_TRUE(camera.contains("eepromBytes"));
  // The last download is the BLE image without its 16-byte header, zero-padded to 32 bytes.
  std::string image = ReadFile(kBundle + "/VIDEOBLE.bin");
  // Drops the 16 header bytes; the image has to be at least that long for this range to be valid.
  std::vector<std::uint8_t> payload(image.begin() + 16, image.end());
  // Rounds up to a multiple of 32: 100 bytes give 131 / 32 = 4 blocks, or 128 bytes, while 64
  // bytes give 95 / 32 = 2 blocks and stay 64. The count and the digest below both cover the
  // padding.
  payload.resize((payload.size() + 31) / 32 * 32, 0);
  EXPECT_EQ(camera["lastDownload"]["channel"], "ble");
  EXPECT_EQ(camera["lastDownload"]["bytes"], payload.size());
  EXPECT_EQ(camera["lastDownload"]["sha256"], util::Sha256::Hex(payload));

  ProcessResult after = Run({"--versioninfo"});
  ASSERT_EQ(after.status, 0);
  EXPECT_NE(after.out.find("Device: Zentrova Corso\tVersion: " + video + "\n"), std::string::npos)
      << after.out;
  EXPECT_NE(after.out.find("Device: Zentrova Corso\tVersion: " + eeprom + "\n"), std::string::npos)
      << after.out;
  EXPECT_NE(after.out.find("Device: Zentrova Corso\tVersion: " + ble + "\n"), std::string::npos)
      << after.out;
  // With all three versions current no task may be enabled, which is what makes the next run end
  // with status 2.
  EXPECT_EQ(after.out.find("Enabled: yes"), std::string::npos) << after.out;

  // Now there is nothing left to do.
  ProcessResult again = Run({"--silentupdate"});
  // Status 2 means that there was nothing to do; a run that fails or is refused ends with 1.
  EXPECT_EQ(again.status, 2);
  EXPECT_TRUE(EndsWith(again.out,
                       "Warning: No enabled tasks. Nothing to do.\n"
                       "Info: ERROR: Unable to start update.\n"))
      << again.out;

  // Forced, the same images go in again.
  ProcessResult forced = Run({"--silentupdate", "--force"});
  // --force enables tasks whose version is the same as the camera's, so the run that ended with 2
  // a moment ago now installs and ends with 0.
  EXPECT_EQ(forced.status, 0) << forced.out;
  EXPECT_NE(forced.out.find("Info: Performing force update.\n"), std::string::npos);
  EXPECT_NE(forced.out.find("=> Target version same as current\nInfo:     Enabled: yes\n"),
            std::string::npos)
      << forced.out;
  EXPECT_TRUE(EndsWith(forced.out, "Info: Update successful.\n")) << forced.out;
}

// The console looks once a second of the run's own time: without waiting (time scale 0) the
// look follows the seconds the worker's skipped waits add up to (about 55 for the sample), not
// the speed of the processor, and the run's end wakes it.
TEST_F(ConsoleTest, WithoutWaitingTheConsoleLooksOncePerSecondOfTheRun) {
  json scenario = Scenario();
  // The fixture writes 0.001; this test needs exactly 0, where waits are skipped instead of
  // shortened.
  scenario["timeScale"] = 0;
  Write(scenario);
  ProcessResult r = Run({"--silentupdate"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::size_t started = r.out.find("Info: Update started.\n");
  // Has to stop the test here: substr below would throw if the position were npos.
  ASSERT_NE(started, std::string::npos) << r.out;
  std::size_t blank = 0;
  std::size_t dots = 0;
  // Starts at "Update started." so that the blank lines of the listing before it are not counted
  // as looks.
  std::istringstream lines(r.out.substr(started));
  // For "...Info: x" the first character that is no dot is at 3, so three dots are added. A line
  // of dots alone gives npos, and min then takes its length; a blank line adds 0.
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) ++blank;
    // The dots stand before the log line that follows them.
    dots += std::min(line.find_first_not_of('.'), line.size());
  }
  // A spinning poll printed a blank line on each of its ~1,650 looks at 100 %.
  EXPECT_LT(blank, 80u) << r.out;
  EXPECT_GE(dots, 3u) << r.out;  // at least one per task
  EXPECT_TRUE(EndsWith(r.out, "Info: Update successful.\n")) << r.out;
}

TEST_F(ConsoleTest, FailingCameraEndsWithOne) {
  json scenario = Scenario();
  // The nested braces become the object {"rejectStart": ["video"]}: a pair whose first item is a
  // string is taken as a key with its value.
  Camera(scenario)["faults"] = {{"rejectStart", {"video"}}};
  Write(scenario);
  ProcessResult r = Run({"--silentupdate"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(EndsWith(r.out, "ERROR: ERROR: Update failed.\nInfo: Error occured during update.\n"))
      << r.out;
  json after = Scenario();
  // The camera's state is read again from the file, which shows that the rejected start left the
  // old version in place.
  EXPECT_EQ(Camera(after)["video"], "2.2.100");
}

TEST_F(ConsoleTest, HostOnBatteryRefusesTheUpdate) {
  json scenario = Scenario();
  // A laptop: battery first, low and not charging, then its mains adapter.
  scenario["powerSources"] = {{{"capacity", 40}, {"charging", false}},
                              {{"capacity", 100}, {"charging", false}}};
  Write(scenario);
  // Read after the power sources were written, so the comparison at the end sees only what the run
  // itself changed.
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
  // Replaces the whole sample, so the time scale has to be given again; without it the run would
  // not use the fixture's speed.
  Write(json{{"timeScale", kTimeScale}, {"devices", json::array()}});
  ProcessResult list = Run({"--versioninfo"});
  EXPECT_EQ(list.status, 0);
  // The three tasks are listed even without a camera, because the images come from the bundle.
  // Only the "Enabled:" lines are absent.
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
  // The first text fails in the parser. The other two are valid JSON and fail on what they say, so
  // both stages have to report in the same form.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not JSON", "{\"devices\": ["},
      {"unknown kind", R"({"devices": [{"id": "x", "kind": "toaster"}]})"},
      {"unknown parent", R"({"devices": [{"id": "cam", "parent": "nowhere"}]})"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    // The unnamed stream is destroyed at the end of the statement, which closes and flushes the
    // file before the binary reads it.
    std::ofstream(scenario_) << text;
    for (const char* option : {"--versioninfo", "--silentupdate"}) {
      ProcessResult r = Run({option});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      // The message has to start with the program's name and the file's path; the reason after it
      // is left open here. The next check allows one line break, at the very end.
      EXPECT_EQ(r.err.rfind("zova-fwupdate: " + scenario_, 0), 0u) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
      // --silentupdate writes state back on a good scenario, so a refused one has to be compared
      // with its text.
      EXPECT_EQ(ReadFile(scenario_), text);
    }
  }
  // After the broken files, the case of no file at all: here too the path must be named.
  fs::remove(scenario_);
  ProcessResult missing = Run({"--versioninfo"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find(scenario_), std::string::npos);
}

TEST_F(ConsoleTest, HostileScenarioFilesAreRefusedAtOnceWithOneLine) {
  const std::string good = ReadFile(scenario_);
  const std::string fifo = dir_ + "/fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // nobody writes it: reading would block
  // The sample with a note nested so that the whole text is `depth` deep.
  const auto nested = [&](std::size_t depth) {
    json sample = json::parse(good);
    // The devices are taken out and appended again behind the note, so the deep part comes before
    // them in the text. The members that remain make the leading comma valid.
    sample.erase("devices");
    std::string text = sample.dump();
    // Removes the closing brace, which the last string puts back. The document itself is level 1,
    // hence depth - 1 brackets: for 65 there are 64 lists inside the object.
    text.pop_back();
    return text + ", \"note\": " + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
           ", \"devices\": " + json::parse(good)["devices"].dump() + "}";
  };
  const auto timeScale = [&](const std::string& value) {
    json sample = json::parse(good);
    // A placeholder that is swapped for raw text after the dump. This way values that a JSON
    // library would not write as numbers, such as NaN or 1e400, can still stand in the file. The 3
    // is the length of the placeholder with its quotes.
    sample["timeScale"] = "@";
    std::string text = sample.dump(2);
    return text.replace(text.find("\"@\""), 3, value);
  };
  // Each case names either a path of its own or a text for the scenario file, together with the
  // start of the message expected after the path.
  const struct {
    const char* name;
    std::string path;  // empty: the scenario, holding `text`
    std::string text;
    std::string fault;
  } cases[] = {
      {"/dev/zero", "/dev/zero", "",
       "cannot read the file (a character device, not a regular file)"},
      {"a FIFO", fifo, "", "cannot read the file (a FIFO, not a regular file)"},
      {"over 16 MiB", "", good + std::string((16u << 20) - good.size() + 1, ' '),
       "cannot read the file (larger than the 16777216 bytes allowed)"},
      {"65 levels deep", "", nested(65), "nested more than 64 levels deep"},
      {"100,000 levels deep", "", nested(100'000), "nested more than 64 levels deep"},
      {"timeScale -1", "", timeScale("-1"), "\"timeScale\" must be a number from 0 to 100, not -1"},
      {"timeScale 101", "", timeScale("101"),
       "\"timeScale\" must be a number from 0 to 100, not 101"},
      {"timeScale 6e10", "", timeScale("6e10"),
       "\"timeScale\" must be a number from 0 to 100, not 60000000000.0"},
      {"timeScale 1e6", "", timeScale("1e6"),
       "\"timeScale\" must be a number from 0 to 100, not 1000000.0"},
      {"timeScale \"x\"", "", timeScale("\"x\""),
       "\"timeScale\" must be a number from 0 to 100, not \"x\""},
      {"timeScale NaN", "", timeScale("NaN"), "not valid JSON ("},
      {"timeScale 1e400", "", timeScale("1e400"), "not valid JSON ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.path.empty() ? scenario_ : c.path;
    if (c.path.empty()) std::ofstream(scenario_, std::ios::trunc) << c.text;
    EnvChanges env = Env();
    // The variable is set here rather than through scenario_, since some cases point at /dev/zero
    // or the FIFO and must not write to them.
    env["ZOVA_VIRTUAL_USB"] = path;
    for (const char* option : {"--versioninfo", "--silentupdate"}) {
      // RunProcess is called directly to set a limit of 20 seconds. Reading /dev/zero to its end
      // or waiting for a writer on the FIFO would otherwise hang the test, and the checks below
      // tell a timeout from a refusal.
      ProcessResult r = RunProcess({kBinary, option}, env, std::chrono::seconds(20));
      EXPECT_FALSE(r.timedOut);
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      // A prefix check, so "not valid JSON (" can stop at the bracket and leave the parser's own
      // wording open.
      EXPECT_EQ(r.err.rfind("zova-fwupdate: " + path + ": " + c.fault, 0), 0u) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
    // Only the scenario file is read back: ReadFile on /dev/zero would not come to an end, and on
    // the FIFO it would block.
    if (c.path.empty()) {
      EXPECT_EQ(ReadFile(scenario_), c.text) << "a refused file stays as it is";
    }
  }
}

TEST_F(ConsoleTest, ScenariosAtTheLimitsWorkAndTheWriteBackKeepsTheirSize) {
  const std::string good = ReadFile(scenario_);
  // 64 levels deep: every level below the document's is a list in a "note".
  json sample = json::parse(good);
  json note = json::array();
  // The note starts as one list at level 2 and is wrapped 62 times, for levels 2 to 63. That makes
  // 63 lists, and with the document around them 64 levels, the deepest that is accepted.
  for (int level = 2; level < 64; ++level) note = json::array({note});
  sample["note"] = note;
  Write(sample);
  // The update, not the listing, because only the update writes the scenario back, and the
  // write-back has to cope with the same depth.
  ProcessResult deep = Run({"--silentupdate"});
  EXPECT_EQ(deep.status, 0) << deep.out << deep.err;
  const std::string written = ReadFile(scenario_);
  // Compared after parsing, since the write-back may lay out the text differently. The size check
  // that follows sets a ceiling of 65536 bytes on it.
  EXPECT_EQ(json::parse(written)["note"], note);
  EXPECT_LT(written.size(), 64u << 10) << "the write-back keeps the file's size";

  // Exactly 16 MiB.
  std::string padded = good + std::string((16u << 20) - good.size(), '\n');
  std::ofstream(scenario_, std::ios::trunc) << padded;
  ProcessResult large = Run({"--versioninfo"});
  EXPECT_EQ(large.status, 0) << large.err;
  EXPECT_EQ(large.err, "");
}

TEST_F(BundleConsoleTest, AStateThatCannotBeWrittenBackFailsTheRunNamingTheFile) {
  // The scenario in a folder this user may not write to (root only as a user would).
  const std::string folder = dir_ + "/read-only";
  fs::create_directory(folder);
  const std::string original = ReadFile(scenario_);
  // Env reads scenario_ at each run, so changing it here is enough to send the binary to the copy
  // in the new folder.
  scenario_ = folder + "/scenario.json";
  std::ofstream(scenario_) << original;
  // Files in the folder can still be found and read, but none can be created, renamed or removed
  // there. This has to come after the scenario is written, and scenario.json keeps its own mode.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  withoutFileAccessOverride_ = true;
  ProcessResult r = Run({"--silentupdate"});
  // Given back right after the run and before the checks, so that the temporary directory can be
  // removed whatever they find.
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // Exactly once: a state that cannot be saved is reported one time, not again for each later
  // attempt.
  EXPECT_EQ(Count(r.out, "ERROR: virtual USB bus: " + scenario_ +
                             ": cannot write the camera's state back (Permission denied)\n"),
            1u)
      << r.out;
  EXPECT_EQ(r.out.find("Update successful"), std::string::npos) << r.out;
  EXPECT_TRUE(EndsWith(r.out, "ERROR: ERROR: Update failed.\nInfo: Error occured during update.\n"))
      << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(scenario_), original);
}

TEST_F(BundleConsoleTest, AnImageTheBundleDoesNotVouchForIsNotSent) {
  const std::string original = ReadFile(kBundle + "/VIDEO.bin");
  std::string otherBytes = original;
  // Flips the lowest bit of one byte, so the size stays 65536 and only the digest can give the
  // change away. The cast is needed because ^ works on int.
  otherBytes[0x1000] = static_cast<char>(otherBytes[0x1000] ^ 0x01);
  const struct {
    const char* name;
    std::string image;
  } cases[] = {
      {"truncated", original.substr(0, 1000)},
      {"one bit changed", otherBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();  // a fresh camera and bundle for each case
    SetUp();
    // Has to follow SetUp, which made a new dir_; the copy of the round before is already gone.
    const std::string bundle = CopyBundle();
    std::ofstream(bundle + "/VIDEO.bin", std::ios::binary | std::ios::trunc) << c.image;

    ProcessResult r = Run({"--silentupdate"});
    EXPECT_EQ(r.status, 1) << r.out;
    // The message must carry both digests and both sizes. For the truncated case it ends in "(1000
    // bytes)" against the 65536 of the original.
    const std::size_t refused =
        r.out.find("ERROR: Firmware image " + bundle +
                   "/VIDEO.bin does not match the bundle's SHA256SUMS: expected SHA-256 " +
                   Digest(original) + " (65536 bytes), found SHA-256 " + Digest(c.image) + " (" +
                   std::to_string(c.image.size()) + " bytes); it is not sent.\n");
    EXPECT_NE(refused, std::string::npos) << r.out;
    // Refused when the update starts, before the first task.
    EXPECT_LT(refused, r.out.find("ERROR: Task 'Update video device' failed to start.\n")) << r.out;
    EXPECT_EQ(r.out.find("Starting task"), std::string::npos) << r.out;
    EXPECT_TRUE(
        EndsWith(r.out, "ERROR: ERROR: Update failed.\nInfo: Error occured during update.\n"))
        << r.out;
    json after = Scenario();
    EXPECT_EQ(Camera(after)["video"], "2.2.100");
    // A missing lastDownload is stronger than an unchanged version: it shows that no transfer was
    // recorded at all.
    EXPECT_FALSE(Camera(after).contains("lastDownload")) << "nothing was sent";
  }
}

// An image the bundle has but cannot use, or does not vouch for, or that is recognisably
// another task's, fails the run before any task starts: nothing reaches the camera.
TEST_F(BundleConsoleTest, AnImageTheBundleCannotUseFailsTheRunBeforeAnythingIsWritten) {
  const std::string video = ReadFile(kBundle + "/VIDEO.bin");
  const std::string eeprom = ReadFile(kBundle + "/EEPROM.bin");
  const std::string ble = ReadFile(kBundle + "/VIDEOBLE.bin");
  const std::string manifest = ReadFile(kBundle + "/SHA256SUMS");
  // Builds one entry as SHA256SUMS holds it: digest, size and name with two spaces between them.
  // It has to match the file's own lines exactly, since it is also used to find one of them.
  const auto line = [](const std::string& name, const std::string& bytes) {
    return Digest(bytes) + "  " + std::to_string(bytes.size()) + "  " + name + "\n";
  };
  const auto write = [](const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  };
  // The EEPROM image with one more record, at 0xFFF8, whose 16 bytes run past 0xFFFF.
  const std::string pastEnd = eeprom +
                              "S0030000FC\n"
                              "S113FFF800000000000000000000000000000000F5\n"
                              "S9030000FC\n";
  // One way to spoil a bundle and what the run must say about it. The change is applied to a fresh
  // copy, and tasks stand in the order in which their failures are printed.
  struct Case {
    const char* name;
    std::function<void(const std::string& bundle)> change;
    std::vector<std::string> errors;  // "BUNDLE" stands for the bundle's directory
    std::vector<std::string> tasks;   // the tasks that fail to start
    std::vector<std::string> extraArgs;
  };
  const std::string notListed = "is not listed in the bundle's SHA256SUMS; it is not sent.";
  const Case cases[] = {
      {"a truncated VIDEO.bin whose line was renamed",
       [&](const std::string& b) {
         // Keeps the first 32768 bytes. With its line renamed there is no digest left to compare,
         // so the refusal must rest on the image not being listed.
         write(b + "/VIDEO.bin", video.substr(0, 32 << 10));
         std::string renamed = manifest;
         // The two spaces are part of the search, so the match begins at the name field; 11 is
         // their length plus the 9 letters of VIDEO.bin.
         renamed.replace(renamed.find("  VIDEO.bin"), 11, "  OLDVIDEO.bin");
         write(b + "/SHA256SUMS", renamed);
       },
       {"Firmware image BUNDLE/VIDEO.bin " + notListed},
       {"Update video device"},
       {}},
      {"an empty manifest",
       [&](const std::string& b) { write(b + "/SHA256SUMS", ""); },
       {"Firmware image BUNDLE/VIDEO.bin " + notListed,
        "Firmware image BUNDLE/EEPROM.bin " + notListed,
        "Firmware image BUNDLE/VIDEOBLE.bin " + notListed},
       {"Update video device", "Update Video EEPROM", "Update Video BLE"},
       {}},
      {"a manifest of comments",
       [&](const std::string& b) {
         // Comments and blank lines are valid in the manifest but list nothing. The manifest is
         // still there, so the images count as not listed, unlike in a bundle that has no
         // manifest.
         std::string commented = "# release 1.5\n\n";
         std::istringstream lines(manifest);
         for (std::string entry; std::getline(lines, entry);) commented += "# " + entry + "\n";
         write(b + "/SHA256SUMS", commented);
       },
       {"Firmware image BUNDLE/VIDEO.bin " + notListed,
        "Firmware image BUNDLE/EEPROM.bin " + notListed,
        "Firmware image BUNDLE/VIDEOBLE.bin " + notListed},
       {"Update video device", "Update Video EEPROM", "Update Video BLE"},
       {}},
      {"a VIDEO.bin of 65 MiB",
       [&](const std::string& b) { fs::resize_file(b + "/VIDEO.bin", 65u << 20); },
       {"Unable to read firmware image BUNDLE/VIDEO.bin: larger than the 67108864 bytes "
        "allowed."},
       {"Update video device"},
       {}},
      {"an empty VIDEO.bin",
       [&](const std::string& b) { write(b + "/VIDEO.bin", ""); },
       {"Firmware image BUNDLE/VIDEO.bin is empty."},
       {"Update video device"},
       {}},
      {"a FIFO for VIDEO.bin",
       [&](const std::string& b) {
         // mkfifo fails on a name that exists, so the image has to go first.
         fs::remove(b + "/VIDEO.bin");
         ASSERT_EQ(::mkfifo((b + "/VIDEO.bin").c_str(), 0600), 0);
       },
       {"Unable to read firmware image BUNDLE/VIDEO.bin: a FIFO, not a regular file."},
       {"Update video device"},
       {}},
      {"a directory for VIDEO.bin",
       [&](const std::string& b) {
         fs::remove(b + "/VIDEO.bin");
         fs::create_directory(b + "/VIDEO.bin");
       },
       {"Unable to read firmware image BUNDLE/VIDEO.bin: a directory, not a regular file."},
       {"Update video device"},
       {}},
      {"an EEPROM image that runs past 0xFFFF",
       [&](const std::string& b) {
         write(b + "/EEPROM.bin", pastEnd);
         std::string relisted = manifest;
         const std::size_t at = relisted.find(line("EEPROM.bin", eeprom));
         // The entry is rewritten with the digest and size of the changed image. The manifest then
         // vouches for it, and only the check of its content can refuse it. Had the old entry not
         // been found, replace would throw.
         relisted.replace(at, line("EEPROM.bin", eeprom).size(), line("EEPROM.bin", pastEnd));
         write(b + "/SHA256SUMS", relisted);
       },
       {"Video EEPROM image verification failed: The record of 16 bytes at address 0xfff8 runs "
        "past address 0xffff.",
        "Firmware image EEPROM does not pass its check; the task does not start."},
       {"Update Video EEPROM"},
       {}},
      {"a listed VIDEOBLE.bin that is missing",
       [&](const std::string& b) { fs::remove(b + "/VIDEOBLE.bin"); },
       {"Firmware image BUNDLE/VIDEOBLE.bin is listed in the bundle's SHA256SUMS but missing."},
       {"Update Video BLE"},
       {}},
      // Without a manifest nothing vouches: the images are refused by what they are.
      {"VIDEO.bin and VIDEOBLE.bin swapped, forced",
       [&](const std::string& b) {
         // With the manifest in place the swapped files would be refused by their digests and the
         // checks on the content would not be reached. --force is passed as well, to show that it
         // does not get past those checks.
         fs::remove(b + "/SHA256SUMS");
         write(b + "/VIDEO.bin", ble);
         write(b + "/VIDEOBLE.bin", video);
       },
       {"Video device image verification failed: Signature invalid.",
        "Firmware image VIDEO does not pass its check; the task does not start.",
        "Video MCU2 image verification failed: The image starts with the video firmware's "
        "signature \"AIT842\": it is a main video firmware image, not an MCU2 image.",
        "Firmware image VIDEOBLE does not pass its check; the task does not start."},
       {"Update video device", "Update Video BLE"},
       {"--force"}},
      {"the EEPROM image as VIDEOBLE.bin",
       [&](const std::string& b) {
         // Same reason as above: without a manifest the S-record text has to be recognised for
         // what it is.
         fs::remove(b + "/SHA256SUMS");
         write(b + "/VIDEOBLE.bin", eeprom);
       },
       {"Video MCU2 image verification failed: The image is S-record text: it is a video EEPROM "
        "image, not an MCU2 image.",
        "Firmware image VIDEOBLE does not pass its check; the task does not start."},
       {"Update Video BLE"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const std::string bundle = CopyBundle();
    c.change(bundle);
    // The changes touch only the bundle, so this is the camera's state as SetUp wrote it.
    const std::string before = ReadFile(scenario_);

    std::vector<std::string> args = {"--silentupdate"};
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    ProcessResult r = Run(args);
    // Matters for the FIFO case, where opening the image for reading would wait for a writer.
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1) << r.out;
    // Taken by value because the placeholder is replaced in the copy. An error that does not
    // contain "BUNDLE" is searched for as it stands.
    for (std::string error : c.errors) {
      if (const auto at = error.find("BUNDLE"); at != std::string::npos) {
        error.replace(at, 6, bundle);
      }
      EXPECT_NE(r.out.find("ERROR: " + error + "\n"), std::string::npos) << error << "\n" << r.out;
    }
    // The failed tasks are joined into one block that has to stand directly before the closing
    // lines, in this order and with nothing in between.
    std::string failures;
    for (const std::string& task : c.tasks)
      failures += "ERROR: Task '" + task + "' failed to start.\n";
    // "Update started." comes from another thread and may fall between these lines, so it is taken
    // out before the end is compared.
    EXPECT_TRUE(EndsWith(WithoutUpdateStarted(r.out), failures +
                                                          "ERROR: ERROR: Update failed.\n"
                                                          "Info: Error occured during update.\n"))
        << r.out;
    EXPECT_EQ(r.out.find("Starting task"), std::string::npos) << r.out;
    // The camera was not written to: its flash is as it was.
    EXPECT_EQ(ReadFile(scenario_), before);
  }
}

// A bundle that has no image for a task at all (no file, no line) leaves the task disabled and
// the others run as ever.
TEST_F(BundleConsoleTest, ABundleWithoutAnImageForATaskUpdatesTheOthers) {
  const std::string bundle = CopyBundle();
  // The file and its manifest line both have to go. With the file alone removed, the image would
  // be listed but missing, and that fails the run.
  fs::remove(bundle + "/VIDEOBLE.bin");
  std::istringstream lines(ReadFile(bundle + "/SHA256SUMS"));
  std::string manifest;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("  VIDEOBLE.bin") == std::string::npos) manifest += line + "\n";
  }
  std::ofstream(bundle + "/SHA256SUMS", std::ios::trunc) << manifest;
  // Makes sure of the precondition: a line left behind would turn this into the failing case.
  ASSERT_EQ(manifest.find("VIDEOBLE"), std::string::npos) << manifest;
  ProcessResult r = Run({"--silentupdate"});
  EXPECT_EQ(r.status, 0) << r.out;
  // The camera's version is still shown for the task; only its image is "(none)". The task is
  // skipped without making the run fail.
  EXPECT_NE(r.out.find("Info:   videoble\nInfo:     Device: Zentrova Corso\tVersion: 3.7\n"
                       "Info:     Image: (none)\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Starting task 'Update Video BLE'"), std::string::npos) << r.out;
  EXPECT_TRUE(EndsWith(r.out, "Info: Update successful.\n")) << r.out;
}

TEST_F(BundleConsoleTest, ABundleWithoutManifestWorksAndSaysItsImagesAreNotVouchedFor) {
  const std::string note =
      "Info: The bundle has no SHA256SUMS: its firmware images are not vouched for.\n";
  // Runs on the shipped bundle, as CopyBundle was not called yet. It has a manifest, so the note
  // must not appear.
  ProcessResult vouched = Run({"--versioninfo"});
  EXPECT_EQ(Count(vouched.out, note), 0u) << vouched.out;

  // CopyBundle also points bundle_ at the copy, so the next run uses the bundle that lost its
  // manifest.
  fs::remove(CopyBundle() + "/SHA256SUMS");
  ProcessResult r = Run({"--silentupdate"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Count(r.out, note), 1u) << r.out;
  EXPECT_TRUE(EndsWith(r.out, "Info: Update successful.\n")) << r.out;
}

TEST_F(BundleConsoleTest, AnImageThatIsThereButUnreadableIsNamedWithItsReason) {
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string reason;
    // Set for the case that depends on file modes, which root would otherwise pass over.
    bool asUser;
  } cases[] = {
      {"a directory", [](const std::string& path) { fs::create_directory(path); },
       "a directory, not a regular file", false},
      // A FIFO without a writer would block the updater for good if it were opened.
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       "a FIFO, not a regular file", false},
      {"a link to a device", [](const std::string& path) { fs::create_symlink("/dev/zero", path); },
       "a character device, not a regular file", false},
      {"no read permission",
       [](const std::string& path) {
         // The content is a good image, so the mode alone is the reason it cannot be used.
         fs::copy_file(kBundle + "/VIDEO.bin", path);
         fs::permissions(path, fs::perms::none);
       },
       "Permission denied", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const std::string bundle = CopyBundle();
    // Only the main firmware is left, and it cannot be read: the task has no image.
    for (const char* name : {"VIDEO.bin", "EEPROM.bin", "VIDEOBLE.bin"}) {
      // All three go before make runs, since making a directory, FIFO or link needs the name to be
      // free. Leaving out the other two also keeps their tasks from starting.
      fs::remove(bundle + "/" + name);
    }
    c.make(bundle + "/VIDEO.bin");
    withoutFileAccessOverride_ = c.asUser;

    // Without its manifest: the other two images are simply not there.
    fs::remove(bundle + "/SHA256SUMS");

    ProcessResult r = Run({"--silentupdate"});
    EXPECT_FALSE(r.timedOut);
    // The bundle has an image for the task that cannot be used: the run fails before any task.
    EXPECT_EQ(r.status, 1) << r.out;
    // Once only, although the image is needed both for the listing and for the start of the
    // update.
    EXPECT_EQ(Count(r.out, "ERROR: Unable to read firmware image " + bundle +
                               "/VIDEO.bin: " + c.reason + ".\n"),
              1u)
        << r.out;
    EXPECT_NE(r.out.find("Info:     Image: (none)\n"), std::string::npos) << r.out;
    // One failed task: the two without an image are merely disabled and print no error.
    EXPECT_EQ(Count(r.out, "ERROR: Task '"), 1u) << r.out;
    EXPECT_TRUE(EndsWith(WithoutUpdateStarted(r.out),
                         "ERROR: Task 'Update video device' failed to start.\n"
                         "ERROR: ERROR: Update failed.\nInfo: Error occured during update.\n"))
        << r.out;
    // Cleared for the next case, because TearDown and SetUp leave this member alone.
    withoutFileAccessOverride_ = false;
  }
}

TEST_F(ConsoleTest, ACameraThatDoesNotShowTheNewVersionFailsTheRun) {
  json scenario = Scenario();
  // The virtual camera takes the images but still shows its old versions after the reboot, so
  // success of the transfer and success of the update come apart.
  Camera(scenario)["faults"] = {{"rebootKeepsFirmware", true}};
  Write(scenario);
  ProcessResult r = Run({"--silentupdate"});
  EXPECT_EQ(r.status, 1) << r.out;
  // Each task said it succeeded; the camera says otherwise for the two firmware images.
  EXPECT_EQ(Count(r.out, "Info: Successfully completed task"), 3u) << r.out;
  // The old and the expected versions are written out here and in the tests below, so they have to
  // follow when the sample or the bundle's images change.
  EXPECT_NE(
      r.out.find(
          "ERROR: Task 'Update video device': Zentrova Corso reports 2.2.100 after the update; "
          "expected 2.3.159.\n"),
      std::string::npos)
      << r.out;
  EXPECT_NE(
      r.out.find("ERROR: Task 'Update Video BLE': Zentrova Corso reports 3.7 after the update; "
                 "expected 3.8.\n"),
      std::string::npos)
      << r.out;
  EXPECT_TRUE(EndsWith(r.out, "ERROR: ERROR: Update failed.\nInfo: Error occured during update.\n"))
      << r.out;
}

TEST_F(ConsoleTest, ACameraThatNeverComesBackFailsTheRun) {
  json scenario = Scenario();
  // Only the BLE firmware is older, so its reboot is the last thing the run does.
  json& camera = Camera(scenario);
  // These two must equal the versions of the bundle's images; otherwise their tasks would be
  // enabled and an earlier reboot would be the one that fails.
  camera["video"] = "2.3.159";
  camera["eeprom"]["version"] = "1.5";
  camera["faults"] = {{"staysAwayAfterReboot", true}};
  Write(scenario);
  ProcessResult r = Run({"--silentupdate"});
  EXPECT_EQ(r.status, 1) << r.out;
  // The task itself still reports success. The failure comes from the wait for the device
  // afterwards, and that decides the exit status.
  EXPECT_NE(r.out.find("Info: Successfully completed task 'Update Video BLE'.\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(
      r.out.find(
          "ERROR: Task 'Update Video BLE': the device did not come back within 30 seconds after "
          "the update; expected version 3.8.\n"),
      std::string::npos)
      << r.out;
  EXPECT_TRUE(EndsWith(r.out, "ERROR: ERROR: Update failed.\nInfo: Error occured during update.\n"))
      << r.out;
}

// The EEPROM image carries no brand: the console reads the camera's before the update, so a
// camera of either brand comes back with its own; one without a brand gets the Zentrova one.
TEST_F(ConsoleTest, TheEepromUpdateKeepsTheCamerasBrand) {
  const struct {
    const char* brand;
    const char* line;
    const char* byte;
  } cases[] = {
      {"miravolt", "Info: Device brand before update: miravolt.\n", "aa"},
      {"zentrova", "Info: Device brand before update: zentrova.\n", "bb"},
      {"none",
       "Warning: Unable to detect device brand; the EEPROM update writes the Zentrova brand.\n",
       "bb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.brand);
    TearDown();
    SetUp();
    json scenario = Scenario();
    json& camera = Camera(scenario);
    // Only the EEPROM is older than its image.
    camera["video"] = "2.3.159";
    // With the video and BLE versions equal to their images, the EEPROM update is the only one
    // enabled, so the byte checked below comes from it.
    camera["ble"] = "3.8";
    camera["eeprom"]["brand"] = c.brand;
    Write(scenario);
    ProcessResult r = Run({"--silentupdate"});
    EXPECT_EQ(r.status, 0) << r.out;
    // Both lines in one search: the brand has to be read right before the update starts, while the
    // old EEPROM content is still there.
    EXPECT_NE(r.out.find(std::string(c.line) + "Info: Starting update ...\n"), std::string::npos)
        << r.out;
    json after = Scenario();
    const std::string eeprom = Camera(after)["eepromBytes"];
    // The bytes are stored as hex text, two digits each, so byte 0x0121 (289) begins at character
    // 578. substr would throw on a shorter text.
    EXPECT_EQ(eeprom.substr(2 * 0x0121, 2), c.byte);
  }
}

// Two cameras at once: the listing still shows one (the first), the update refuses to start
// and says what to do, and neither camera is touched.
TEST_F(ConsoleTest, TwoCamerasAreListedButNotUpdated) {
  json scenario = Scenario();
  // A copy, not a reference: push_back below may move the devices to other memory.
  json second = Camera(scenario);
  second["id"] = "cam2";
  second["serial"] = "ZC08810002";
  // Differs from the first camera's 2.2.100, so the listing shows which of the two was taken. The
  // changed id keeps Camera() finding the first one.
  second["video"] = "2.2.99";
  scenario["devices"].push_back(second);
  Write(scenario);
  const std::string before = ReadFile(scenario_);

  ProcessResult list = Run({"--versioninfo"});
  EXPECT_EQ(list.status, 0) << list.out << list.err;
  EXPECT_NE(list.out.find("Info:     Device: Zentrova Corso\tVersion: 2.2.100\n"),
            std::string::npos)
      << list.out;

  ProcessResult r = Run({"--silentupdate"});
  // Status 1 and not 2, since there is work to do and the update was refused.
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(EndsWith(r.out,
                       "Info: Starting update ...\n"
                       "Warning: Multiple devices detected\n"
                       "ERROR: More than one camera is connected. Connect one camera at a time "
                       "and start the update again.\n"
                       "Info: ERROR: Unable to start update.\n"
                       "Info: Error occured during update.\n"))
      << r.out;
  EXPECT_EQ(r.out.find("Starting task"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(scenario_), before);

  // With one of them unplugged the other is updated as usual.
  json one = Scenario();
  // Removes the last device, which is the copy that was appended above.
  one["devices"].erase(one["devices"].end() - 1);
  Write(one);
  ProcessResult single = Run({"--silentupdate"});
  EXPECT_EQ(single.status, 0) << single.out;
}

// The maker's device with the camera's product id but no VideoControl interface, ahead of the
// camera, is not taken for it.
TEST_F(ConsoleTest, ADeviceWithoutVideoControlAheadOfTheCameraIsPassedOver) {
  json scenario = Scenario();
  json& devices = scenario["devices"];
  // Put at the front, so an updater that took the first device with a matching product id would
  // pick this one.
  devices.insert(devices.begin(), json{{"id", "loader"},
                                       {"kind", "device"},
                                       {"productId", "0x0881"},
                                       {"productName", "Corso Loader"},
                                       {"serial", "ZL08810001"}});
  Write(scenario);
  ProcessResult list = Run({"--versioninfo"});
  EXPECT_EQ(list.status, 0) << list.out << list.err;
  // Three lines, one for each task, and all with the camera's name.
  EXPECT_EQ(Count(list.out, "Info:     Device: Zentrova Corso\tVersion: "), 3u) << list.out;
  EXPECT_EQ(list.out.find("Corso Loader"), std::string::npos) << list.out;
}

TEST_F(ConsoleTest, TheCamerasOwnTextsForgeNoLineAndSendNoEscapeSequence) {
  json scenario = Scenario();
  // The name carries a terminal title sequence, a bell and a line break followed by what looks
  // like a log line of its own. The serial number tries the same with a clear-screen sequence.
  Camera(scenario)["productName"] =
      "Corso\x1b]0;owned\x07\n[2026-01-01 00:00:00] Info:     FORGED LINE";
  Camera(scenario)["serial"] = "ZC1\x1b[2J\n[2026-01-01 00:00:00] Info:     FORGED SERIAL";
  Write(scenario);
  for (const char* option : {"--versioninfo", "--silentupdate"}) {
    SCOPED_TRACE(option);
    ProcessResult r = Run({option});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const std::string& output : {r.out, r.err}) {
      EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
      EXPECT_EQ(output.find('\x07'), std::string::npos) << output;
      // The forged text may be printed, but not at the start of a line, where it would pass for an
      // entry of the log.
      EXPECT_EQ(output.find("\n[2026-01-01 00:00:00]"), std::string::npos) << output;
    }
    // The control characters come out as visible text: ESC as the four characters \x1b, the line
    // break as a backslash and an n. The three matches show that the name is kept, not cut off at
    // the first such character.
    EXPECT_EQ(Count(r.out,
                    "Info:     Device: Corso\\x1b]0;owned\\x07\\n[2026-01-01 00:00:00] Info:"
                    "     FORGED LINE\tVersion: "),
              3u)
        << r.out;
  }
}

TEST_F(ConsoleTest, UnusableBundleDirectoryEndsTheRunNamingIt) {
  // Before, each of these fell back to the source tree's bundle and updated the camera from it.
  std::ofstream(dir_ + "/plain") << "not a directory";
  fs::create_directory(dir_ + "/empty");
  fs::create_directory(dir_ + "/fifo");
  // Without a writer, opening this Info.plist for reading would block, so it has to be refused by
  // its type.
  ASSERT_EQ(mkfifo((dir_ + "/fifo/Info.plist").c_str(), 0600), 0);
  // The empty name is a case of its own: the variable is set, and that must not count as leaving
  // it out.
  const std::pair<std::string, std::string> cases[] = {
      {"", "the name is empty"},
      {dir_ + "/missing", "No such file or directory"},
      {dir_ + "/plain", "not a directory"},
      {dir_ + "/empty", "Info.plist: No such file or directory"},
      {dir_ + "/fifo", "Info.plist: a FIFO, not a regular file"},
  };
  const std::string before = ReadFile(scenario_);
  for (const auto& [bundle, reason] : cases) {
    // The empty list is a start without options. There too the bundle is checked first, so the
    // message is about the bundle and not about the display.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--silentupdate"}, {"--versioninfo"}, {}}) {
      SCOPED_TRACE(bundle + (args.empty() ? " (window)" : " " + args[0]));
      std::vector<std::string> argv = {kBinary};
      argv.insert(argv.end(), args.begin(), args.end());
      EnvChanges env = Env();
      env["ZOVA_BUNDLE_DIR"] = bundle;
      ProcessResult r = RunProcess(argv, env);
      EXPECT_FALSE(r.timedOut);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      // The whole of stderr is compared, so nothing may come before or after this one line.
      EXPECT_EQ(r.err, "zova-fwupdate: ZOVA_BUNDLE_DIR=" + bundle +
                           " is not a usable bundle: " + reason + "\n");
    }
  }
  EXPECT_EQ(ReadFile(scenario_), before);
}

}  // namespace
}  // namespace zentrova::e2e
