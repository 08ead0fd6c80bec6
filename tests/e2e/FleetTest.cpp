// The console as a fleet drives it: every --json document of the console's paths against the
// schema, and the update history of runs that succeed, fail, are killed or run side by side.
#include <signal.h>
#include <sys/wait.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>

#include "tests/e2e/ConsoleFixture.h"

namespace zentrova::e2e {
namespace {

// Runs the console program as a child process against a virtual camera kept in a JSON scenario
// file, and judges it by exit status, output streams, that file and the history store. The usual
// path is to change the scenario, Write it, and call RunJson, which hands stdout to Document for
// the schema check and returns the parsed document. Runs within one test share dir_, so the
// versions and history rows one run leaves are where the next one starts. Loops over cases
// therefore call TearDown and SetUp before they prepare a case, so that cases do not build on each
// other.
const std::string kSchema = ZOVA_JSON_SCHEMA;
const std::string kValidator = ZOVA_JSON_VALIDATOR;

class FleetTest : public ConsoleTest {
 protected:
  // The document of one run: stdout must be exactly one document, valid against the schema.
  json Document(const ProcessResult& r, const std::string& name) {
    const std::string path = dir_ + "/" + name + ".json";
    // The temporary stream is closed at the end of this statement, so the text is fully on disk
    // before the validator opens it.
    std::ofstream(path, std::ios::binary) << r.out;
    ProcessResult check = RunProcess({"/usr/bin/python3", kValidator, kSchema, path});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    // json::parse accepts nothing but white space after the document, so a second document or a
    // stray human line on stdout ends in the catch below.
    try {
      return json::parse(r.out);
    } catch (const json::exception& e) {
      // ADD_FAILURE records the failure but does not leave the function, so a value still has to
      // be returned.
      ADD_FAILURE() << name << ": " << e.what() << "\n" << r.out;
      return json::object();
    }
  }
  // For runs in the fixture's own environment with a silent stderr. Tests that change the
  // environment or expect text on stderr call Run or RunProcess and then Document themselves.
  json RunJson(std::vector<std::string> args, const std::string& name) {
    args.push_back("--json");
    ProcessResult r = Run(args);
    EXPECT_EQ(r.err, "") << name;  // the human lines only when asked for
    json document = Document(r, name);
    // A process that exits normally gives 0 to 255, so the default of -1 keeps a document without
    // exitStatus from matching one.
    EXPECT_EQ(document.value("exitStatus", -1), r.status) << name;
    return document;
  }
  // Looks a task up by id, so callers do not depend on the order of the list. The BLE task is
  // "videoble" in documents and history rows, but "ble" in the scenario's faults.
  static json Task(const json& document, const std::string& id) {
    for (const json& task : document["tasks"]) {
      if (task["id"] == id) return task;
    }
    ADD_FAILURE() << "no task " << id;
    return json::object();
  }
  // The error member is null when there is nothing to report, and reading a code through null
  // would throw; hence the is_object check.
  static std::string ErrorCode(const json& document) {
    return document["error"].is_object() ? document["error"]["code"].get<std::string>() : "";
  }
  // Plants a signal at a numbered request to one control, which gives a repeatable point inside a
  // run: STOP freezes the updater so it can be looked at, KILL ends it, and TERM, INT and HUP ask
  // it to stop. Only signalAt is set; other faults in the scenario stay. It has to be called
  // before the run starts.
  void Hook(const std::string& control, int request, const std::string& signal) {
    json scenario = Scenario();
    Camera(scenario)["faults"]["signalAt"] = {
        {"control", control}, {"request", request}, {"signal", signal}};
    Write(scenario);
  }
  std::string HistoryFile() const { return dir_ + "/state/zova-fwupdate/history.sqlite"; }
};

TEST_F(FleetTest, ListingUpdateAndNothingToDoAreDocumentsOfTheSchema) {
  const json list = RunJson({"--versioninfo"}, "list");
  EXPECT_EQ(list["command"], "versioninfo");
  EXPECT_EQ(list["result"], "listed");
  EXPECT_EQ(list["error"], nullptr);
  EXPECT_EQ(list["camera"]["name"], "Zentrova Corso");
  EXPECT_EQ(list["camera"]["serial"], kSerial);
  // The extra parentheses are needed: the macro would otherwise split its arguments at the commas
  // inside the braces.
  EXPECT_EQ(list["camera"]["versions"],
            (json{{"video", "2.2.100"}, {"eeprom", "1.4"}, {"videoble", "3.7"}}));
  EXPECT_EQ(list["camera"]["systemVersion"], "2.2");
  EXPECT_EQ(list["camera"]["targetSystemVersion"], "2.3");
  EXPECT_TRUE(list["camera"]["location"].is_string());
  // Checked before the loop, which would pass without testing anything on an empty list.
  ASSERT_EQ(list["tasks"].size(), 3u);
  for (const json& task : list["tasks"]) {
    EXPECT_EQ(task["verdict"], "newer") << task;
    EXPECT_EQ(task["enabled"], true) << task;
    EXPECT_FALSE(task.contains("result")) << task;
  }
  EXPECT_EQ(Task(list, "video")["imageVersion"], "2.3.159");

  // The listing wrote nothing to the camera, so this run still starts from the old versions and
  // has all three tasks to do.
  const json update = RunJson({"--silentupdate"}, "update");
  EXPECT_EQ(update["result"], "updated");
  EXPECT_EQ(update["exitStatus"], 0);
  for (const json& task : update["tasks"]) {
    EXPECT_EQ(task["result"], "succeeded") << task;
    EXPECT_EQ(task["errorCode"], nullptr) << task;
    // Zero is allowed, as a task on the virtual camera can end within a millisecond. A value that
    // is not a number makes get throw, so the type is checked too.
    EXPECT_GE(task["durationMs"].get<double>(), 0.0) << task;
  }
  EXPECT_EQ(Task(update, "video")["note"], "the camera reports 2.3.159");

  // The run before left the new versions in the scenario file, so the images now compare as "same"
  // and no task is enabled. Exit status 2 keeps this apart from an update that was done (0) and
  // one that failed or was refused (1).
  const json again = RunJson({"--silentupdate"}, "again");
  EXPECT_EQ(again["result"], "nothing_to_do");
  EXPECT_EQ(again["exitStatus"], 2);
  EXPECT_EQ(ErrorCode(again), "nothing_to_do");
  for (const json& task : again["tasks"]) {
    EXPECT_EQ(task["verdict"], "same") << task;
    EXPECT_EQ(task["enabled"], false) << task;
  }
  // With --force the same images are written again.
  const json forced = RunJson({"--silentupdate", "--force"}, "forced");
  EXPECT_EQ(forced["result"], "updated") << forced.dump(1);
}

// The tasks run in the order video, eeprom, videoble, and the pass ends at the first failure.
// Rejecting the first one therefore leaves both others at not_run; rejecting the last, as the
// history test does, leaves two successes before it.
TEST_F(FleetTest, AFailingTaskNamesItsErrorAndTheOthersWereNotRun) {
  json scenario = Scenario();
  // The outer braces hold one pair that starts with a string, so they become an object; the inner
  // braces become an array with one name.
  Camera(scenario)["faults"] = {{"rejectStart", {"video"}}};
  Write(scenario);
  const json failed = RunJson({"--silentupdate"}, "failed");
  EXPECT_EQ(failed["result"], "failed");
  EXPECT_EQ(failed["exitStatus"], 1);
  EXPECT_EQ(ErrorCode(failed), "update_failed");
  const json video = Task(failed, "video");
  EXPECT_EQ(video["result"], "failed") << video;
  EXPECT_TRUE(video["errorCode"].is_number_integer()) << video;
  EXPECT_TRUE(video["errorText"].is_string()) << video;
  EXPECT_EQ(Task(failed, "eeprom")["result"], "not_run");
  EXPECT_EQ(Task(failed, "videoble")["result"], "not_run");
}

// Each task said it succeeded; the camera, read again after the pass, says otherwise.
TEST_F(FleetTest, ACameraThatDoesNotShowTheNewVersionFailsItsTasks) {
  json scenario = Scenario();
  Camera(scenario)["faults"] = {{"rebootKeepsFirmware", true}};
  Write(scenario);
  const json document = RunJson({"--silentupdate"}, "kept");
  EXPECT_EQ(document["result"], "failed");
  EXPECT_EQ(ErrorCode(document), "update_failed");
  const json video = Task(document, "video");
  EXPECT_EQ(video["result"], "failed") << video;
  EXPECT_EQ(video["errorCode"], 227) << video;
  EXPECT_EQ(video["note"], "expected 2.3.159, the camera reports 2.2.100") << video;
  // The verdict of the later check must reach the stored rows too, replacing the success the task
  // had reported. The pass ran to its end, so there are three rows, and as the newest comes first,
  // video, which ran first, is rows[2].
  const json rows = RunJson({"--history"}, "kept-history")["history"];
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2]["task"], "video");
  EXPECT_EQ(rows[2]["result"], "failed");
  EXPECT_EQ(rows[2]["errorCode"], 227);
}

// A listing and an update answer the same situation with the same code but a different exit
// status. Without a camera the listing ends in 0 as "listed" and the update in 2 as
// "nothing_to_do"; with two cameras it is 0 against 1, "refused". A caller has to read the code to
// learn why.
TEST_F(FleetTest, EachStoppingErrorIsAnErrorObjectWithItsExitStatus) {
  struct Case {
    const char* name;
    std::function<void(json&)> change;
    std::vector<std::string> args;
    int status;
    const char* code;
    const char* result;
  };
  const auto noCamera = [](json& s) { s["devices"] = json::array(); };
  const auto twoCameras = [this](json& s) {
    // A copy, not a reference: push_back may move the array's elements, and a reference into it
    // would then dangle. The new id and serial make the copy a camera of its own.
    json second = Camera(s);
    second["id"] = "cam2";
    second["serial"] = "ZC08810002";
    s["devices"].push_back(second);
  };
  const auto battery = [](json& s) {
    // Neither source is charging, and the update is refused even though one of them stands at
    // capacity 100.
    s["powerSources"] = {{{"capacity", 40}, {"charging", false}},
                         {{"capacity", 100}, {"charging", false}}};
  };
  const Case cases[] = {
      {"no camera, listing", noCamera, {"--versioninfo"}, 0, "no_camera", "listed"},
      {"no camera, update", noCamera, {"--silentupdate"}, 2, "no_camera", "nothing_to_do"},
      {"two cameras, listing", twoCameras, {"--versioninfo"}, 0, "two_cameras", "listed"},
      {"two cameras, update", twoCameras, {"--silentupdate"}, 1, "two_cameras", "refused"},
      {"on battery", battery, {"--silentupdate"}, 1, "on_battery", "refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    json scenario = Scenario();
    c.change(scenario);
    Write(scenario);
    // Taken after Write, so the test's own change does not count. The whole text is compared
    // later, so a changed byte count or fault entry shows up as well as a changed version.
    const std::string before = ReadFile(scenario_);
    const json document = RunJson(c.args, c.name);
    EXPECT_EQ(document["exitStatus"], c.status) << document.dump(1);
    EXPECT_EQ(ErrorCode(document), c.code) << document.dump(1);
    EXPECT_EQ(document["result"], c.result) << document.dump(1);
    EXPECT_FALSE(document["error"]["message"].get<std::string>().empty());
    EXPECT_EQ(ReadFile(scenario_), before);
  }

  // An unusable bundle and an unusable scenario stop the program before anything is read.
  EnvChanges env = Env();
  env["ZOVA_BUNDLE_DIR"] = dir_ + "/missing";
  ProcessResult bundle = RunProcess({kBinary, "--silentupdate", "--json"}, env);
  EXPECT_EQ(bundle.status, 1);
  EXPECT_EQ(bundle.err, "");
  EXPECT_EQ(ErrorCode(Document(bundle, "bundle")), "unusable_bundle");
  // An array cut off in the middle cannot be parsed. This case comes last because Scenario() could
  // not read the file after it.
  std::ofstream(scenario_) << "{\"devices\": [";
  ProcessResult host = Run({"--versioninfo", "--json"});
  EXPECT_EQ(host.status, 1);
  EXPECT_EQ(ErrorCode(Document(host, "host")), "usb_host_unavailable");
}

// A full disk under the log file (and the history, and the camera's flash): every write to a
// file fails, standard output is still one document.
TEST_F(FleetTest, AFullDiskLeavesStandardOutputOneDocument) {
  for (const char* command : {"--versioninfo", "--silentupdate"}) {
    SCOPED_TRACE(command);
    TearDown();
    SetUp();
    // One block: every file write beyond it fails with EFBIG, as on a full disk with ENOSPC.
    ProcessResult r = RunProcess({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"",
                                  kBinary, command, "--json"},
                                 Env());
    // The shell ignores XFSZ, and an ignored signal stays ignored across exec, so a write over the
    // limit returns an error where it would otherwise kill the program. The limit applies to the
    // shell and what it becomes, so Document can still save its copy.
    EXPECT_EQ(r.signal, 0);
    const json document = Document(r, std::string("full") + command);
    // No particular status is demanded here, only that the document and the process agree on it.
    EXPECT_EQ(document["exitStatus"], r.status);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(FleetTest, ACameraAnotherUpdaterHoldsIsRefusedAsBusy) {
  Hook("TXU_EEPROM_ACCESS", 100, "STOP");
  pid_t first = -1;
  // A fatal assertion inside a helper leaves only the helper; this macro ends the test as well.
  // Going on with first still at -1 would make the kill below signal every process the user may
  // signal.
  ASSERT_NO_FATAL_FAILURE(StartStoppedUpdate(first));
  int status = 0;
  // A stopped process keeps its locks and open files, so the first updater still holds the camera
  // while this one starts.
  const json busy = RunJson({"--silentupdate"}, "busy");
  EXPECT_EQ(busy["exitStatus"], 1);
  EXPECT_EQ(busy["result"], "refused");
  EXPECT_EQ(ErrorCode(busy), "camera_busy");
  EXPECT_NE(busy["error"]["message"].get<std::string>().find(std::to_string(first)),
            std::string::npos);
  // The listing of a held camera has no camera to describe, and says no_camera is not why.
  const json list = RunJson({"--versioninfo"}, "busy-list");
  EXPECT_EQ(list["camera"], nullptr);
  EXPECT_EQ(list["error"], nullptr);
  // The history row of the held camera is not closed by these starts.
  const json history = RunJson({"--history"}, "busy-history");
  ASSERT_FALSE(history["history"].empty());
  // The newest row belongs to the task the first updater is stopped in. Its process is alive, so
  // it stays "running"; the row of a killed process is closed as interrupted at the next start.
  EXPECT_EQ(history["history"][0]["result"], "running");
  // Without this the waitpid below would block, since a stopped child has not ended. The exit
  // status of 0 then shows that the starts in between did not disturb the first update.
  kill(first, SIGCONT);
  ASSERT_EQ(waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A FIFO planted in the lock's place is no updater at work: its own code, not camera_busy.
TEST_F(FleetTest, ALockThatCannotBeUsedIsNotABusyCamera) {
  const std::string lock = dir_ + "/zova-fwupdate-camera-" + kSerial + ".lock";
  // Opening a FIFO can block until another process opens its other end, so the test also needs the
  // program to come back with an answer at all.
  ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0);
  const std::string before = ReadFile(scenario_);
  const json document = RunJson({"--silentupdate"}, "planted");
  EXPECT_EQ(document["result"], "refused");
  EXPECT_EQ(ErrorCode(document), "camera_lock_unusable");
  EXPECT_NE(document["error"]["message"].get<std::string>().find(lock), std::string::npos);
  EXPECT_EQ(ReadFile(scenario_), before);
}

TEST_F(FleetTest, HumanLinesGoToStandardErrorOnlyWithVerbose) {
  // Run is used directly because RunJson expects an empty stderr, and here the human lines must
  // appear there.
  ProcessResult r = Run({"--silentupdate", "--json", "--verbose"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Document(r, "verbose")["result"], "updated");
  EXPECT_NE(r.err.find("Info: Update successful.\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(">>>> Zova Firmware Update Tool (CLI mode)"), std::string::npos);
  // Without --json, --verbose changes nothing: the plain console.
  ProcessResult plain = Run({"--versioninfo", "--verbose"});
  EXPECT_EQ(plain.err, "");
  EXPECT_NE(plain.out.find("Info: Tasks:\n"), std::string::npos);
}

TEST_F(FleetTest, AStopSignalDuringAWriteStillEndsInOneDocument) {
  for (const char* signal : {"TERM", "INT", "HUP"}) {
    SCOPED_TRACE(signal);
    TearDown();
    SetUp();
    Hook("TXU_EEPROM_ACCESS", 100, signal);
    const json document = RunJson({"--silentupdate"}, std::string("stop-") + signal);
    // The signal arrives while the EEPROM is being written, and that task still ends as succeeded:
    // the stop takes effect before the next task. So videoble is not_run, and the pass as a whole
    // counts as failed.
    EXPECT_EQ(document["result"], "failed");
    EXPECT_EQ(ErrorCode(document), "stopped_on_request");
    EXPECT_EQ(Task(document, "video")["result"], "succeeded");
    EXPECT_EQ(Task(document, "eeprom")["result"], "succeeded");
    EXPECT_EQ(Task(document, "videoble")["result"], "not_run");
  }
}

// The libraries a process has mapped, by file name.
std::vector<std::string> MappedLibraries(pid_t pid) {
  std::vector<std::string> names;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    // Lines of the maps file without a slash, such as the heap or anonymous memory, have no file
    // and are skipped. Searching for ".so" only after the last slash ignores directory names and
    // still finds versioned names such as libc.so.6. A library mapped in several segments is
    // listed several times.
    const std::size_t slash = line.rfind('/');
    if (slash != std::string::npos && line.find(".so", slash) != std::string::npos) {
      names.push_back(line.substr(slash + 1));
    }
  }
  return names;
}

bool IsWindowLibrary(const std::string& name) {
  // rfind with position 0 can match only at the start, so this is a prefix test: libcurl.so.4 and
  // libcurl-gnutls.so.4 both count.
  return name.rfind("libQt", 0) == 0 || name.rfind("libcurl", 0) == 0;
}

// The console never loads the window's toolkit nor the upload's libcurl: not in what the binary
// links, and not in what a running listing and a running update have mapped.
TEST_F(FleetTest, TheConsoleMapsNoQtAndNoCurl) {
  // ldd shows what the binary links, directly or through other libraries. A library opened with
  // dlopen at run time would not appear, which is why the mapped files are read further down.
  ProcessResult ldd = RunProcess({"/usr/bin/ldd", kBinary});
  ASSERT_EQ(ldd.status, 0) << ldd.err;
  EXPECT_EQ(ldd.out.find("libQt"), std::string::npos) << ldd.out;
  EXPECT_EQ(ldd.out.find("libcurl"), std::string::npos) << ldd.out;
#ifdef ZOVA_WINDOW_BINARY
  // The check can fail: the window program has both.
  ProcessResult window = RunProcess({"/usr/bin/ldd", ZOVA_WINDOW_BINARY});
  EXPECT_NE(window.out.find("libQt6Widgets"), std::string::npos) << window.out;
  EXPECT_NE(window.out.find("libcurl"), std::string::npos) << window.out;
#endif
  struct Case {
    std::vector<std::string> args;
    const char* control;
    int request;
  };
  for (const Case& c : {Case{{"--versioninfo"}, "IXU_FIRMWARE_VERSION", 1},
                        Case{{"--silentupdate", "--json"}, "TXU_EEPROM_ACCESS", 100}}) {
    SCOPED_TRACE(c.args[0]);
    TearDown();
    SetUp();
    Hook(c.control, c.request, "STOP");
    std::vector<std::string> argv = {kBinary};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Started without waiting for its end, because the child has to be examined while it exists.
    const pid_t pid = StartProcess(argv, Env(), dir_ + "/maps.out", dir_ + "/maps.err");
    ASSERT_GT(pid, 0);
    int status = 0;
    // WUNTRACED makes waitpid return when the child stops, not only when it ends. From here until
    // SIGCONT its mappings hold still.
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    const std::vector<std::string> mapped = MappedLibraries(pid);
    // An unreadable maps file gives an empty list, and the loop below would then pass without
    // having checked a library.
    EXPECT_FALSE(mapped.empty());
    for (const std::string& name : mapped) EXPECT_FALSE(IsWindowLibrary(name)) << name;
    kill(pid, SIGCONT);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

// Each run adds a row per task: a success, a failure, and a run killed mid-task whose row the
// next start closes against what the camera reports then.
TEST_F(FleetTest, HistoryKeepsEveryRunAndClosesAKilledOneAtTheNextStart) {
  json failing = Scenario();
  Camera(failing)["faults"] = {{"rejectStart", {"ble"}}};
  Write(failing);
  EXPECT_EQ(Run({"--silentupdate"}).status, 1);
  json rows = RunJson({"--history"}, "history-1")["history"];
  ASSERT_EQ(rows.size(), 3u) << rows.dump(1);
  // Newest first: the run's tasks in reverse order.
  EXPECT_EQ(rows[0]["task"], "videoble");
  EXPECT_EQ(rows[0]["result"], "failed");
  EXPECT_TRUE(rows[0]["errorCode"].is_number_integer());
  EXPECT_EQ(rows[1]["task"], "eeprom");
  EXPECT_EQ(rows[1]["result"], "succeeded");
  EXPECT_EQ(rows[2]["task"], "video");
  EXPECT_EQ(rows[2]["result"], "succeeded");
  EXPECT_EQ(rows[2]["versionBefore"], "2.2.100");
  EXPECT_EQ(rows[2]["imageVersion"], "2.3.159");
  EXPECT_EQ(rows[2]["serial"], kSerial);
  // The run failed before the controller's check: the camera was not read again.
  EXPECT_EQ(rows[2]["note"],
            "the task reported success; the run ended before the camera was checked");
  EXPECT_TRUE(rows[2]["imageSha256"].is_string());
  // The times are compared as text, so this relies on a format whose alphabetical order is also
  // the order of time.
  EXPECT_LE(rows[2]["startedAt"].get<std::string>(), rows[2]["endedAt"].get<std::string>());

  // Killed in the middle of the BLE writes: its row stays open until the next start.
  json scenario = Scenario();
  Camera(scenario).erase("faults");
  Write(scenario);
  Hook("AITXU_SET_MMP", 2, "KILL");
  ProcessResult killed = Run({"--silentupdate"});
  // SIGKILL cannot be caught, so the program had no chance to close its row or tidy up.
  ASSERT_EQ(killed.signal, SIGKILL) << killed.out;
  // Read again, not reused, so that the camera stays as the killed run left it. Only the planted
  // signal is removed, as the next starts must run to their end.
  scenario = Scenario();
  Camera(scenario).erase("faults");
  Write(scenario);
  ProcessResult list = Run({"--versioninfo"});
  EXPECT_NE(list.out.find("was interrupted: the camera now reports 3.7."), std::string::npos)
      << list.out;
  rows = RunJson({"--history"}, "history-2")["history"];
  // Three rows from the first run and one from the killed run. Video and EEPROM already had their
  // new versions by then, so BLE was the only task left to start, and the listing closes a row
  // without adding one.
  ASSERT_EQ(rows.size(), 4u) << rows.dump(1);
  EXPECT_EQ(rows[0]["task"], "videoble");
  EXPECT_EQ(rows[0]["result"], "interrupted");
  EXPECT_EQ(rows[0]["note"], "interrupted: the camera now reports 3.7");
  EXPECT_TRUE(rows[0]["endedAt"].is_string());

  // The plain listing of the history, newest first.
  ProcessResult plain = Run({"--history"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_NE(plain.out.find("videoble  3.7 -> 3.8  interrupted: the camera now reports 3.7\n"),
            std::string::npos)
      << plain.out;

  // Private: 0600, in a 0700 directory.
  struct stat info {};
  // lstat does not follow a link, so a link in the store's place would fail the regular file check
  // below.
  ASSERT_EQ(lstat(HistoryFile().c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(FleetTest, TwoCamerasUpdatedSideBySideEachGetTheirRows) {
  const std::string first = scenario_;
  json other = Scenario();
  // The lock's name contains the serial, so with different serials the two runs do not shut each
  // other out. They still share one state directory and write to the same history store.
  Camera(other)["serial"] = "ZC08810002";
  const std::string second = dir_ + "/second.json";
  std::ofstream(second) << other.dump(2);
  EnvChanges env = Env();
  const pid_t a = StartProcess({kBinary, "--silentupdate"}, env, dir_ + "/a.out", dir_ + "/a.err");
  env["ZOVA_VIRTUAL_USB"] = second;
  // Both runs are started before either is waited for, so they can overlap.
  const pid_t b = StartProcess({kBinary, "--silentupdate"}, env, dir_ + "/b.out", dir_ + "/b.err");
  for (pid_t pid : {a, b}) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const json rows = RunJson({"--history"}, "two")["history"];
  ASSERT_EQ(rows.size(), 6u) << rows.dump(1);
  // Two runs of three tasks give six rows, but how the two cameras' rows interleave is not fixed.
  // Counting by serial avoids relying on the position.
  std::map<std::string, int> succeeded;
  for (const json& row : rows) {
    if (row["result"] == "succeeded") ++succeeded[row["serial"].get<std::string>()];
  }
  EXPECT_EQ(succeeded, (std::map<std::string, int>{{"ZC08810001", 3}, {"ZC08810002", 3}}));
}

// A store that is damaged, or a link, or in a directory that is not ours: one line, the update
// goes on and succeeds.
TEST_F(FleetTest, AnUnusableHistoryStoreIsOneLineAndTheUpdateGoesOn) {
  struct Case {
    const char* name;
    std::function<void(const std::string& directory)> spoil;
  };
  const Case cases[] = {
      {"corrupt",
       [this](const std::string& d) {
         fs::create_directories(d);
         // Modes of new directories and files depend on the umask, so they are set explicitly.
         // With the directory at 0700 and the file at 0600, the content is the only thing left to
         // object to.
         fs::permissions(d, fs::perms::owner_all, fs::perm_options::replace);
         std::ofstream(HistoryFile()) << std::string(4096, 'x');
         fs::permissions(HistoryFile(), fs::perms::owner_read | fs::perms::owner_write,
                         fs::perm_options::replace);
       }},
      {"a link",
       [this](const std::string& d) {
         fs::create_directories(d);
         fs::permissions(d, fs::perms::owner_all, fs::perm_options::replace);
         // The link's target exists, so it is the link itself that has to be turned down, not a
         // missing file.
         std::ofstream(dir_ + "/elsewhere.sqlite") << "";
         fs::create_symlink(dir_ + "/elsewhere.sqlite", HistoryFile());
       }},
      {"readable by others",
       [this](const std::string& d) {
         fs::create_directories(d);
         fs::permissions(d, fs::perms::owner_all, fs::perm_options::replace);
         std::ofstream(HistoryFile()) << "";
         // This is mode 0604: a single read bit for others is enough for the store to be refused.
         fs::permissions(HistoryFile(),
                         fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read,
                         fs::perm_options::replace);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.spoil(dir_ + "/state/zova-fwupdate");
    ProcessResult r = Run({"--silentupdate"});
    EXPECT_EQ(r.status, 0) << r.out;
    // Exactly one warning, although three tasks run and each would have had a row to write.
    EXPECT_EQ(Count(r.out, "Warning: The update history "), 1u) << r.out;
    EXPECT_NE(r.out.find("; the update goes on without it.\n"), std::string::npos) << r.out;
    EXPECT_TRUE(EndsWith(r.out, "Info: Update successful.\n")) << r.out;
    ProcessResult history = Run({"--history", "--json"});
    // Asking for the history itself is different from updating: without a usable store there is
    // nothing to answer with, so the same condition is an error here.
    EXPECT_EQ(history.status, 1);
    EXPECT_EQ(ErrorCode(Document(history, std::string("spoilt-") + c.name)), "history_unavailable");
  }
}

}  // namespace
}  // namespace zentrova::e2e
