// Interruptions and a second updater, end to end: the virtual camera signals the updater at a
// chosen request (no timing), and the next plain run must leave the camera fully updated.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iterator>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/ConsoleFixture.h"

namespace zentrova::e2e {
namespace {

const char* const kNotice =
    "Warning: The camera's firmware is being written; stopping now could leave it unusable. "
    "Stopping after the current step.\n";

class InterruptionTest : public ConsoleTest {
 protected:
  // Each test gets two states: the camera after a complete update, kept for comparison, and the
  // bundle's own scenario, written back last so that the test body starts from the old versions.
  void SetUp() override {
    ConsoleTest::SetUp();
    // What a clean update makes of the camera: the state every interrupted one must reach.
    ProcessResult clean = Run({"--silentupdate"});
    // A fatal failure in SetUp makes gtest skip the test body, so no test compares against a
    // reference that was not updated.
    ASSERT_EQ(clean.status, 0) << clean.out;
    json updated = Scenario();
    reference_ = Camera(updated);
    original_ = json::parse(ReadFile(kBundle + "/virtual-camera.json"));
    original_["timeScale"] = kTimeScale;
    Write(original_);
  }

  // `writesOnly`: the request-th SET_CUR (the EEPROM task reads every address before it
  // writes).
  void Hook(const std::string& control, int request, const std::string& signal,
            bool writesOnly = false) {
    json scenario = Scenario();
    Camera(scenario)["faults"]["signalAt"] = {
        {"control", control}, {"request", request}, {"signal", signal}, {"writesOnly", writesOnly}};
    Write(scenario);
  }
  void RemoveHook() {
    json scenario = Scenario();
    Camera(scenario).erase("faults");
    Write(scenario);
  }

  // The camera's flash, as the scenario keeps it.
  json Flash() {
    json scenario = Scenario();
    json camera = Camera(scenario);
    return {camera["video"], camera["ble"], camera["eepromBytes"]};
  }
  json ReferenceFlash() const {
    return {reference_["video"], reference_["ble"], reference_["eepromBytes"]};
  }
  std::vector<std::string> JournalEntries() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir_ + "/state/zova-fwupdate", ec)) {
      const std::string name = entry.path().filename().string();
      // The update history shares the directory; it is no journal entry.
      if (name == "history.sqlite" || name == "history.sqlite-journal") continue;
      names.push_back(name);
    }
    return names;
  }

  // Just the camera's entry, while original_ is the whole scenario; hence reference_["video"] but
  // original_["devices"][2]["ble"].
  json reference_;
  json original_;
};

TEST_F(InterruptionTest, AStopSignalDuringAWriteFinishesTheTaskAndSkipsTheRest) {
  for (const char* signal : {"TERM", "INT", "HUP"}) {
    SCOPED_TRACE(signal);
    Write(original_);
    // In the middle of the EEPROM writes.
    Hook("TXU_EEPROM_ACCESS", 100, signal, true);
    ProcessResult r = Run({"--silentupdate"});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(Count(r.out, kNotice), 1u) << r.out;
    const std::size_t notice = r.out.find(kNotice);
    const std::size_t completed =
        r.out.find("Info: Successfully completed task 'Update Video EEPROM'.\n");
    EXPECT_LT(notice, completed) << r.out;
    EXPECT_NE(completed, std::string::npos) << r.out;
    // In this order; the progress poll may put a line break between them.
    const std::size_t stopped = r.out.find(
        "ERROR: Update stopped on request before task 'Update Video BLE': it and the tasks after "
        "it are skipped.\n");
    EXPECT_LT(completed, stopped) << r.out;
    EXPECT_NE(stopped, std::string::npos) << r.out;
    EXPECT_LT(stopped, r.out.find("ERROR: ERROR: Update failed.\n")) << r.out;
    EXPECT_TRUE(
        EndsWith(r.out, "ERROR: ERROR: Update failed.\nInfo: Error occured during update.\n"))
        << r.out;
    EXPECT_EQ(r.out.find("Starting task 'Update Video BLE'"), std::string::npos) << r.out;
    // The two finished tasks are in, the skipped one is not; no journal entry is left.
    const json flash = Flash();
    EXPECT_EQ(flash[0], reference_["video"]);
    EXPECT_EQ(flash[2], reference_["eepromBytes"]);
    EXPECT_EQ(flash[1], original_["devices"][2]["ble"]);
    EXPECT_TRUE(JournalEntries().empty());
  }
  RemoveHook();
  ProcessResult rest = Run({"--silentupdate"});
  EXPECT_EQ(rest.status, 0) << rest.out;
  EXPECT_EQ(Flash(), ReferenceFlash());
}

TEST_F(InterruptionTest, AStopSignalOutsideAWriteEndsTheProcessAsBefore) {
  const std::string before = ReadFile(scenario_);
  // While the listing reads the first version.
  Hook("IXU_FIRMWARE_VERSION", 1, "TERM");
  const std::string hooked = ReadFile(scenario_);
  ProcessResult r = Run({"--silentupdate"});
  // The process must die of the signal itself; a handler that exits with a status would leave
  // r.signal at 0.
  EXPECT_EQ(r.signal, SIGTERM) << r.out;
  EXPECT_EQ(r.out.find("being written"), std::string::npos) << r.out;
  // Compared with the text after Hook, since Hook itself rewrites the file; the stopped run must
  // not have changed a byte.
  EXPECT_EQ(ReadFile(scenario_), hooked);
}

TEST_F(InterruptionTest, AKillInTheMiddleOfAnyTaskIsCompletedByThePlainNextRun) {
  struct Case {
    const char* task;
    const char* name;
    const char* control;
    int request;
    bool writesOnly = false;
  };
  // AITXU_SET_MMP: 1 video start, 2 video finalize, 3 BLE start, 4 BLE finalize.
  for (const Case& c : {Case{"video", "Update video device", "AITXU_SET_FW_DATA", 50},
                        Case{"eeprom", "Update Video EEPROM", "TXU_EEPROM_ACCESS", 150, true},
                        Case{"videoble", "Update Video BLE", "AITXU_SET_MMP", 4}}) {
    SCOPED_TRACE(c.task);
    Write(original_);
    Hook(c.control, c.request, "KILL", c.writesOnly);
    ProcessResult killed = Run({"--silentupdate"});
    ASSERT_EQ(killed.signal, SIGKILL) << killed.out;
    EXPECT_EQ(JournalEntries(),
              std::vector<std::string>{std::string("camera-") + kSerial + ".journal"});

    RemoveHook();
    ProcessResult next = Run({"--silentupdate"});
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_EQ(Count(next.out, "Info: An earlier run ended in the middle of task '" +
                                  std::string(c.name) + "' on camera " + kSerial +
                                  "; it runs again whatever version the camera reports.\n"),
              1u)
        << next.out;
    EXPECT_NE(next.out.find("Info: Successfully completed task '" + std::string(c.name) + "'."),
              std::string::npos)
        << next.out;
    EXPECT_EQ(Flash(), ReferenceFlash());
    EXPECT_TRUE(JournalEntries().empty());
    if (std::string(c.task) == "eeprom") {
      // The run again reads what the camera holds and writes only what differs. (How much of
      // the killed run's writes the virtual camera's flash kept depends on when its state was
      // last stored; the task tests count the bytes left exactly.)
      const std::regex held(
          "Info: ([0-9]+) of ([0-9]+) EEPROM bytes already held the image's "
          "values; writing ([0-9]+)\\.\n");
      std::smatch found;
      ASSERT_TRUE(std::regex_search(next.out, found, held)) << next.out;
      const int already = std::stoi(found[1]);
      const int all = std::stoi(found[2]);
      const int writing = std::stoi(found[3]);
      EXPECT_EQ(all, 512) << next.out;
      EXPECT_EQ(already + writing, all);
      EXPECT_GT(writing, 0);
    }
  }
}

TEST_F(InterruptionTest, AReaderThatGoesAwayMidWriteStopsThePrintingNotTheWrite) {
  // `--silentupdate | sed -n '/Sending EEPROM/q'`: the next dot used to raise SIGPIPE and end
  // the process in the middle of the EEPROM writes. Here the reader goes while the updater is
  // stopped in the middle of each task's writes, so that its next write is sure to fail.
  struct Case {
    const char* control;
    int request;
    const char* readBefore;
    bool writesOnly = false;
  };
  for (const Case& c : {Case{"AITXU_SET_FW_DATA", 50, "Sending firmware image data"},
                        Case{"TXU_EEPROM_ACCESS", 100, "Sending EEPROM image data", true},
                        Case{"AITXU_SET_MMP", 4, "Starting task 'Update Video BLE'"}}) {
    SCOPED_TRACE(c.control);
    Write(original_);
    Hook(c.control, c.request, "STOP", c.writesOnly);
    ProcessResult r = RunWithReaderGoneAtStop({kBinary, "--silentupdate"}, Env());
    EXPECT_FALSE(r.timedOut);
    EXPECT_NE(r.out.find(c.readBefore), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Update successful"), std::string::npos) << r.out;
    EXPECT_EQ(r.signal, 0) << r.out;
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Flash(), ReferenceFlash());
    EXPECT_TRUE(JournalEntries().empty());
  }
}

// Every signal whose default action ends the process, as the scenario's hook names it. KILL
// cannot be held (the journal covers it); PIPE is ignored for the whole run.
struct TerminatingSignal {
  const char* name;
  int number;
};

std::ostream& operator<<(std::ostream& out, const TerminatingSignal& s) { return out << s.name; }

const TerminatingSignal kTerminatingSignals[] = {
    {"TERM", SIGTERM},     {"INT", SIGINT},   {"HUP", SIGHUP},   {"QUIT", SIGQUIT},
    {"USR1", SIGUSR1},     {"USR2", SIGUSR2}, {"PIPE", SIGPIPE}, {"ALRM", SIGALRM},
    {"STKFLT", SIGSTKFLT}, {"XCPU", SIGXCPU}, {"XFSZ", SIGXFSZ}, {"VTALRM", SIGVTALRM},
    {"PROF", SIGPROF},     {"IO", SIGIO},     {"PWR", SIGPWR},   {"RTMIN", SIGRTMIN},
    {"RTMAX", SIGRTMAX},   {"KILL", SIGKILL}};

class SignalMatrixTest : public InterruptionTest,
                         public ::testing::WithParamInterface<TerminatingSignal> {
 protected:
  void SetUp() override {
    // QUIT, XCPU and XFSZ dump core by default: not into the test's directory.
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    InterruptionTest::SetUp();
  }
};

// The signal × each task × during its writes and outside them (its version read in the
// listing), each followed by a plain run: every part of the camera is old or new, never mixed,
// whatever the signal but KILL, and the plain run completes the camera.
TEST_P(SignalMatrixTest, NoSignalButKillLeavesAHalfWrittenPart) {
  const TerminatingSignal signal = GetParam();
  const bool kill = signal.number == SIGKILL;
  const bool ignored = signal.number == SIGPIPE;
  struct Task {
    const char* id;
    std::size_t part;  // in Flash()
    const char* writeControl;
    int writeRequest;
    const char* readControl;
  };
  // In the order the run takes them; AITXU_SET_MMP 4 is the BLE finalize.
  const Task tasks[] = {{"video", 0, "AITXU_SET_FW_DATA", 50, "IXU_FIRMWARE_VERSION"},
                        {"eeprom", 2, "TXU_EEPROM_ACCESS", 150, "IXU_EEPROM_VERSION"},
                        {"videoble", 1, "AITXU_SET_MMP", 4, "IXU_VBLE_VERSION"}};
  const json& camera = original_["devices"][2];
  const json old = {camera.at("video"), camera.at("ble"), camera.value("eepromBytes", json())};
  const json updated = ReferenceFlash();
  for (std::size_t index = 0; index < std::size(tasks); ++index) {
    const Task& task = tasks[index];
    for (const bool during : {true, false}) {
      SCOPED_TRACE(std::string(task.id) + (during ? " during its writes" : " outside a write"));
      Write(original_);
      if (during) {
        // The EEPROM task reads every address first: count its writes only.
        Hook(task.writeControl, task.writeRequest, signal.name, std::string(task.id) == "eeprom");
      } else {
        Hook(task.readControl, 1, signal.name);
      }
      ProcessResult r = Run({"--silentupdate"});
      EXPECT_FALSE(r.timedOut);
      const json flash = Flash();
      if (ignored) {
        EXPECT_EQ(r.signal, 0) << r.out;
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("being written"), std::string::npos) << r.out;
        EXPECT_EQ(flash, updated);
      } else if (!during) {
        // As without the guard: the end, before anything is written.
        EXPECT_EQ(r.signal, signal.number) << r.out;
        EXPECT_EQ(flash, old);
        EXPECT_TRUE(JournalEntries().empty());
      } else if (kill) {
        EXPECT_EQ(r.signal, SIGKILL) << r.out;
        for (std::size_t t = 0; t < std::size(tasks); ++t) {
          if (t == index) continue;  // the journal's part: the plain run below completes it
          EXPECT_EQ(flash[tasks[t].part], t < index ? updated[tasks[t].part] : old[tasks[t].part])
              << tasks[t].id;
        }
      } else {
        // Held off: the task ends, the run stops before the next one (none after the last).
        EXPECT_EQ(r.signal, 0) << r.out;
        EXPECT_EQ(r.status, index + 1 == std::size(tasks) ? 0 : 1) << r.out;
        EXPECT_EQ(Count(r.out, kNotice), 1u) << r.out;
        for (std::size_t t = 0; t < std::size(tasks); ++t) {
          EXPECT_EQ(flash[tasks[t].part], t <= index ? updated[tasks[t].part] : old[tasks[t].part])
              << tasks[t].id;
        }
        EXPECT_TRUE(JournalEntries().empty());
      }

      // (Nothing left to do is a status of its own.)
      const bool done = flash == updated;
      RemoveHook();
      ProcessResult next = Run({"--silentupdate"});
      EXPECT_EQ(next.status, done ? 2 : 0) << next.out;
      EXPECT_EQ(Flash(), updated);
      EXPECT_TRUE(JournalEntries().empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryTerminatingSignal, SignalMatrixTest,
                         ::testing::ValuesIn(kTerminatingSignals),
                         [](const ::testing::TestParamInfo<TerminatingSignal>& test) {
                           return std::string(test.param.name);
                         });

TEST_F(InterruptionTest, ASecondUpdaterIsRefusedAndTheFirstLosesNothing) {
  // The first updater stops itself in the middle of the EEPROM writes, holding the camera.
  Hook("TXU_EEPROM_ACCESS", 100, "STOP", true);
  pid_t first = -1;
  ASSERT_NO_FATAL_FAILURE(StartStoppedUpdate(first));
  int status = 0;
  const std::string busy = std::string("The camera ") + kSerial +
                           " is being updated by another zova-fwupdate (pid " +
                           std::to_string(first) + ")";

  ProcessResult second = Run({"--silentupdate"});
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.out.find("ERROR: " + busy +
                            "; this update does not start. Try again once it has ended.\n"),
            std::string::npos)
      << second.out;
  EXPECT_EQ(second.out.find("Starting update"), std::string::npos) << second.out;

  ProcessResult list = Run({"--versioninfo"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(Count(list.out, "Info:     Device: (" + busy + ")\n"), 3u) << list.out;
  EXPECT_EQ(list.out.find("\tVersion: "), std::string::npos) << list.out;

  kill(first, SIGCONT);
  ASSERT_EQ(waitpid(first, &status, 0), first);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(dir_ + "/first.out");
  EXPECT_EQ(Flash(), ReferenceFlash());
}

TEST_F(InterruptionTest, ThreeUpdatersAtOnceEndWithTheNewFirmware) {
  // Slow enough that the three runs overlap, however long each takes to start.
  original_["timeScale"] = 0.05;
  Write(original_);
  std::vector<pid_t> pids;
  for (int i = 0; i < 3; ++i) {
    const std::string name = dir_ + "/updater" + std::to_string(i);
    pids.push_back(StartProcess({kBinary, "--silentupdate"}, Env(), name + ".out", name + ".err"));
    ASSERT_GT(pids.back(), 0);
  }
  int succeeded = 0;
  int refused = 0;
  for (int i = 0; i < 3; ++i) {
    int status = 0;
    // Waits in starting order, whichever ends first: a child that has already ended keeps its
    // status until it is waited for.
    ASSERT_EQ(waitpid(pids[i], &status, 0), pids[i]);
    ASSERT_TRUE(WIFEXITED(status));
    const std::string out = ReadFile(dir_ + "/updater" + std::to_string(i) + ".out");
    if (WEXITSTATUS(status) == 0) {
      ++succeeded;
      EXPECT_TRUE(EndsWith(out, "Info: Update successful.\n")) << out;
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 1) << out;
      // (With its pid, unless the holder is caught before it has written it.)
      EXPECT_NE(out.find(std::string("ERROR: The camera ") + kSerial +
                         " is being updated by another zova-fwupdate"),
                std::string::npos)
          << out;
      EXPECT_EQ(out.find("Starting update"), std::string::npos) << out;
      ++refused;
    }
  }
  // Exactly one may win. A run that began after the winner had ended would not be refused, so two
  // refusals also show that the runs overlapped.
  EXPECT_EQ(succeeded, 1);
  EXPECT_EQ(refused, 2);
  EXPECT_EQ(Flash(), ReferenceFlash()) << "no updater put back an old version";
}

TEST_F(InterruptionTest, AScenarioThatCannotBeWrittenBackMidRunFailsTheRunNamingIt) {
  // The updater stops itself in the middle of the EEPROM writes; meanwhile a folder takes the
  // scenario's place, so that no state can be written back any more.
  Hook("TXU_EEPROM_ACCESS", 100, "STOP", true);
  const pid_t updater = StartProcess({kBinary, "--silentupdate"}, Env(), dir_ + "/updater.out",
                                     dir_ + "/updater.err");
  ASSERT_GT(updater, 0);
  int status = 0;
  ASSERT_EQ(waitpid(updater, &status, WUNTRACED), updater);
  ASSERT_TRUE(WIFSTOPPED(status));
  fs::remove(scenario_);
  fs::create_directory(scenario_);
  kill(updater, SIGCONT);
  ASSERT_EQ(waitpid(updater, &status, 0), updater);
  ASSERT_TRUE(WIFEXITED(status));
  const std::string out = ReadFile(dir_ + "/updater.out");
  EXPECT_EQ(WEXITSTATUS(status), 1) << out;
  EXPECT_EQ(Count(out, "ERROR: virtual USB bus: " + scenario_ +
                           ": cannot write the camera's state back (Is a directory)\n"),
            1u)
      << out;
  EXPECT_EQ(out.find("Update successful"), std::string::npos) << out;
  EXPECT_TRUE(EndsWith(out, "ERROR: ERROR: Update failed.\nInfo: Error occured during update.\n"))
      << out;
  EXPECT_EQ(ReadFile(dir_ + "/updater.err"), "");
}

// Without XDG_RUNTIME_DIR (sudo, cron) the locks go to the user's state directory, not to the
// shared /run/lock where anybody could plant one; what is planted there is named for what it
// is, never taken for a running updater.
TEST_F(InterruptionTest, WithoutARuntimeDirectoryTheLocksAreTheUsersOwn) {
  EnvChanges env = Env();
  env["XDG_RUNTIME_DIR"] = std::nullopt;
  const std::string locks = dir_ + "/state/zova-fwupdate/locks";
  const std::string lock = locks + "/zova-fwupdate-camera-" + kSerial + ".lock";

  Hook("TXU_EEPROM_ACCESS", 100, "STOP");
  const pid_t first =
      StartProcess({kBinary, "--silentupdate"}, env, dir_ + "/first.out", dir_ + "/first.err");
  ASSERT_GT(first, 0);
  int status = 0;
  ASSERT_EQ(waitpid(first, &status, WUNTRACED), first);
  ASSERT_TRUE(WIFSTOPPED(status));
  struct stat info {};
  ASSERT_EQ(lstat(locks.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(lstat(lock.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_uid, geteuid());
  EXPECT_EQ(ReadFile(lock), std::to_string(first) + "\n");
  ProcessResult second = RunProcess({kBinary, "--silentupdate"}, env);
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(
      second.out.find(std::string("ERROR: The camera ") + kSerial +
                      " is being updated by another zova-fwupdate (pid " + std::to_string(first) +
                      "); this update does not start. Try again "
                      "once it has ended.\n"),
      std::string::npos)
      << second.out;
  kill(first, SIGCONT);
  ASSERT_EQ(waitpid(first, &status, 0), first);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(dir_ + "/first.out");
  EXPECT_EQ(Flash(), ReferenceFlash());

  // A FIFO in the lock's place.
  Write(original_);
  const std::string before = ReadFile(scenario_);
  fs::remove(lock);
  ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0);
  ProcessResult planted = RunProcess({kBinary, "--silentupdate"}, env);
  EXPECT_EQ(planted.status, 1);
  EXPECT_NE(planted.out.find(std::string("ERROR: The camera ") + kSerial +
                             " cannot be locked for this update: " + lock +
                             " is not a regular file; this update does not start.\n"),
            std::string::npos)
      << planted.out;
  EXPECT_EQ(planted.out.find("being updated by another"), std::string::npos) << planted.out;
  EXPECT_EQ(planted.out.find("Starting update"), std::string::npos) << planted.out;
  EXPECT_EQ(ReadFile(scenario_), before);

  // A lock directory that others may write to is not used at all.
  fs::remove(lock);
  ASSERT_EQ(chmod(locks.c_str(), 01777), 0);
  ProcessResult shared = RunProcess({kBinary, "--silentupdate"}, env);
  EXPECT_EQ(shared.status, 1);
  EXPECT_NE(shared.out.find(std::string("ERROR: The camera ") + kSerial +
                            " cannot be locked for this update: the lock directory " + locks +
                            " is writable by other users; this update does not start.\n"),
            std::string::npos)
      << shared.out;
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_EQ(ReadFile(scenario_), before);
}

// A serial whose escaped form is too long for a file name (each CJK character and each slash
// takes three characters) names its lock and journal by a hash: the camera is updated, and a
// run killed mid-write is still picked up by the next.
TEST_F(InterruptionTest, LongSerialsNameTheirLockAndJournalByAHash) {
  std::string cjk;
  for (int i = 0; i < 30; ++i) cjk += "\xE7\x9B\xB8";  // 相
  for (const std::string& serial : {cjk, std::string(120, '/')}) {
    SCOPED_TRACE(serial);
    json scenario = original_;
    Camera(scenario)["serial"] = serial;
    Write(scenario);
    Hook("TXU_EEPROM_ACCESS", 150, "KILL");
    ProcessResult killed = Run({"--silentupdate"});
    ASSERT_EQ(killed.signal, SIGKILL) << killed.out;
    EXPECT_EQ(killed.out.find("File name too long"), std::string::npos) << killed.out;
    const std::vector<std::string> entries = JournalEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].rfind("camera-%sha256-", 0), 0u) << entries[0];
    EXPECT_EQ(entries[0].size(), std::string("camera-%sha256-.journal").size() + 64);
    bool hashedLock = false;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("zova-fwupdate-camera-%sha256-", 0) == 0) hashedLock = true;
    }
    EXPECT_TRUE(hashedLock);

    RemoveHook();
    ProcessResult next = Run({"--silentupdate"});
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_NE(next.out.find("Info: An earlier run ended in the middle of task 'Update Video "
                            "EEPROM' on camera " +
                            serial),
              std::string::npos)
        << next.out;
    EXPECT_TRUE(JournalEntries().empty());
    json after = Scenario();
    EXPECT_EQ(Camera(after)["eepromBytes"], reference_["eepromBytes"]);
  }
}

}  // namespace
}  // namespace zentrova::e2e
