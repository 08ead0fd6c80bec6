// The scenario file on disk: reading only a regular file within the size limit, the atomic
// replace, and the write-back of a camera's flash: only the fields the camera changed, never
// over a newer state another process wrote, under a lock that keeps two writers' changes, and
// failures that name the file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/virtual/ScenarioFile.h"

namespace zentrova::platform::virtualbus {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const char* kTwoCameras = R"({"timeScale": 0, "note": "kept", "devices": [
  {"id": "a", "serial": "A1", "video": "2.2.100", "ble": "3.7", "eeprom": {"version": "1.4"}},
  {"id": "b", "serial": "B1", "video": "2.2.100", "ble": "3.7"}]})";

const VideoVersion kLoaded{2, 2, 100};
const VideoVersion kOurs{2, 3, 159};
const VideoVersion kTheirs{2, 4, 1};

// A camera's entry as a scenario describes it.
CameraState Described(const json& entry) {
  CameraState state;
  std::string error;
  EXPECT_TRUE(Scenario::ParseCamera(entry, state, error)) << error;
  return state;
}

CameraState WithVideo(CameraState state, VideoVersion video) {
  state.video = video;
  return state;
}

TEST(ScenarioMerge, AFieldGoesInOnlyWhenTheCameraChangedItAndTheFileDidNot) {
  const json original = json::parse(R"({"id": "a", "video": "2.2.100", "ble": "3.7"})");
  const CameraState loaded = Described(original);
  const struct {
    const char* name;
    VideoVersion syncCamera, syncFile;  // where the two were last in step
    VideoVersion camera, file;          // what each holds now
    VideoVersion expected;
  } cases[] = {
      {"nobody changed it", kLoaded, kLoaded, kLoaded, kLoaded, kLoaded},
      {"the camera changed it", kLoaded, kLoaded, kOurs, kLoaded, kOurs},
      {"another process changed it: this view is stale", kLoaded, kLoaded, kLoaded, kTheirs,
       kTheirs},
      {"both changed it: the file's newer state stays", kLoaded, kLoaded, kOurs, kTheirs, kTheirs},
      {"the camera went back to the old firmware", kOurs, kOurs, kLoaded, kOurs, kLoaded},
      {"a stale view after another process's write", kLoaded, kTheirs, kLoaded, kTheirs, kTheirs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json entry = original;
    entry["video"] = FormatVideoVersion(c.file);
    const json before = entry;
    const FlashSync sync{WithVideo(loaded, c.syncCamera), WithVideo(loaded, c.syncFile)};
    const FlashSync after = ScenarioFile::MergeCamera(WithVideo(loaded, c.camera), sync, entry);
    EXPECT_EQ(entry["video"], FormatVideoVersion(c.expected));
    EXPECT_EQ(entry.size(), before.size()) << "no other field is added";
    EXPECT_EQ(entry["ble"], "3.7");
    // In step now: the same camera merged again changes nothing.
    EXPECT_EQ(after.camera.video, c.camera);
    EXPECT_EQ(after.file.video, c.expected);
    const json merged = entry;
    ScenarioFile::MergeCamera(WithVideo(loaded, c.camera), after, entry);
    EXPECT_EQ(entry, merged);
  }
}

TEST(ScenarioMerge, EveryFieldIsJudgedOnItsOwn) {
  json entry = json::parse(R"({"id": "a", "video": "2.2.100", "ble": "3.7",
                               "eeprom": {"version": "1.4"}})");
  const CameraState loaded = Described(entry);
  // Another process put in new video firmware; this camera got new BLE firmware and an EEPROM
  // byte, and downloaded the BLE image.
  entry["video"] = FormatVideoVersion(kTheirs);
  CameraState now = loaded;
  now.ble = {3, 8};
  now.eeprom[0x121] = 0xAA;
  now.lastDownload = LastDownload{Channel::Ble, 64, std::string(64, 'f')};
  ScenarioFile::MergeCamera(now, {loaded, loaded}, entry);
  EXPECT_EQ(entry["video"], FormatVideoVersion(kTheirs));
  EXPECT_EQ(entry["ble"], "3.8");
  EXPECT_EQ(entry["eepromBytes"].get<std::string>().substr(0x121 * 2, 2), "aa");
  EXPECT_EQ(entry["eeprom"]["version"], "1.4") << "the description stays beside the bytes";
  EXPECT_EQ(entry["lastDownload"]["channel"], "ble");
  EXPECT_EQ(entry["lastDownload"]["bytes"], 64);
}

// One process's view of one camera of the file.
struct View {
  std::string id;
  CameraState state;  // the camera as this process holds it
  FlashSync sync;
  json document;
};

class WriteBackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    folder_ = fs::path(tmp ? tmp : "/tmp") /
              ("writeback-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    path_ = (folder_ / "scenario.json").string();
    Write(kTwoCameras);
  }
  void TearDown() override { fs::remove_all(folder_); }

  void Write(const std::string& text) { std::ofstream(path_, std::ios::trunc) << text; }
  std::string Slurp() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  ino_t Inode() const {
    struct stat info {};
    EXPECT_EQ(::stat(path_.c_str(), &info), 0);
    return info.st_ino;
  }

  View Load(const std::string& id) {
    std::string error;
    std::optional<Scenario> scenario = ScenarioFile::Read(path_, error);
    EXPECT_TRUE(scenario) << error;
    View view{id, {}, {}, {}};
    if (!scenario) return view;
    for (const ScenarioDevice& device : scenario->devices) {
      if (device.id == id) view.state = device.camera;
    }
    view.sync = {view.state, view.state};
    view.document = scenario->document;
    return view;
  }
  // True when the camera's entry took the state; `listed` says whether there was an entry.
  bool Save(View& view, std::string& error, bool* listed = nullptr) {
    std::vector<CameraFlash> flash = {{view.id, view.state, view.sync}};
    const bool saved = ScenarioFile::WriteBack(path_, flash, view.document, error);
    if (saved) view.sync = flash[0].sync;
    if (listed != nullptr) *listed = flash[0].listed;
    return saved;
  }
  CameraState InFile(const std::string& id) {
    std::string error;
    std::optional<Scenario> scenario = ScenarioFile::Read(path_, error);
    EXPECT_TRUE(scenario) << error;
    if (scenario) {
      for (const ScenarioDevice& device : scenario->devices) {
        if (device.id == id) return device.camera;
      }
    }
    ADD_FAILURE() << "no camera " << id;
    return {};
  }

  fs::path folder_;
  std::string path_;
};

TEST_F(WriteBackTest, AStaleProcessWritesNothingOverTheNewerState) {
  // Two processes read the same camera; the first updates the video firmware.
  View first = Load("a");
  View stale = Load("a");
  std::string error;
  first.state.video = kOurs;
  ASSERT_TRUE(Save(first, error)) << error;

  // The second still holds the old video firmware and updates BLE: only BLE goes in.
  stale.state.ble = {3, 8};
  ASSERT_TRUE(Save(stale, error)) << error;
  EXPECT_EQ(InFile("a").video, kOurs);
  EXPECT_EQ(InFile("a").ble, (BleVersion{3, 8}));
  // Saving its unchanged view again leaves the file alone, not even rewritten.
  const ino_t inode = Inode();
  const std::string text = Slurp();
  ASSERT_TRUE(Save(stale, error)) << error;
  EXPECT_EQ(Inode(), inode);
  EXPECT_EQ(Slurp(), text);
  EXPECT_EQ(json::parse(text)["note"], "kept");
  EXPECT_FALSE(json::parse(text)["devices"][0].contains("eepromBytes")) << "nobody changed it";
}

TEST_F(WriteBackTest, AHalfEditedFileIsPutRightAndAValidOneWithoutTheCameraIsLeftAlone) {
  View view = Load("a");
  Write("{ \"devices\": [ half written");
  view.state.video = kOurs;
  std::string error;
  ASSERT_TRUE(Save(view, error)) << error;
  EXPECT_EQ(InFile("a").video, kOurs);
  EXPECT_EQ(InFile("b").video, kLoaded) << "the rest comes from the document last read";
  EXPECT_EQ(json::parse(Slurp())["note"], "kept");

  const std::string without = R"({"devices": [{"id": "b"}]})";
  Write(without);
  view.state.video = kTheirs;
  bool listed = true;
  ASSERT_TRUE(Save(view, error, &listed)) << error;
  EXPECT_FALSE(listed);
  EXPECT_EQ(Slurp(), without);
}

TEST_F(WriteBackTest, AFailedWriteBackNamesTheFileAndTheChangeGoesInWithTheNextOne) {
  View view = Load("a");
  view.state.video = kOurs;
  fs::remove(path_);
  fs::create_directory(path_);  // what stands at FILE cannot be replaced by a file
  std::string error;
  EXPECT_FALSE(Save(view, error));
  EXPECT_EQ(error, path_ + ": cannot write the camera's state back (Is a directory)");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) ++entries;
  EXPECT_EQ(entries, 1u) << "no temporary file left behind";

  fs::remove(path_);
  Write(kTwoCameras);
  ASSERT_TRUE(Save(view, error)) << error;
  EXPECT_EQ(InFile("a").video, kOurs);
}

TEST_F(WriteBackTest, TwoWritersAtOnceKeepEachOthersChanges) {
  // Each camera's process writes its own camera over and over; without the lock one process's
  // write would now and then put back the other camera's entry as it read it.
  constexpr int kWrites = 40;
  const auto writer = [this](const std::string& id, std::string* error) {
    View view = Load(id);
    for (int i = 1; i <= kWrites; ++i) {
      view.state.video.build = static_cast<std::uint16_t>(200 + i);
      if (!Save(view, *error)) return;
    }
  };
  std::string errorA, errorB;
  std::thread a(writer, "a", &errorA);
  std::thread b(writer, "b", &errorB);
  a.join();
  b.join();
  EXPECT_EQ(errorA, "");
  EXPECT_EQ(errorB, "");
  EXPECT_EQ(InFile("a").video.build, 200 + kWrites);
  EXPECT_EQ(InFile("b").video.build, 200 + kWrites);
}

TEST(Scenario, ReadNamesAMissingFile) {
  std::string error;
  EXPECT_FALSE(ScenarioFile::Read("/nonexistent/scenario.json", error));
  EXPECT_EQ(error.rfind("/nonexistent/scenario.json: ", 0), 0u) << error;
}

class ScenarioFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    folder_ = fs::path(tmp ? tmp : "/tmp") /
              ("scenario-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path folder_;
};

TEST_F(ScenarioFileOnDisk, OnlyARegularFileWithinTheSizeLimitIsRead) {
  const std::string small = R"({"devices": [{"id": "cam"}]})";
  const fs::path atLimit = folder_ / "at-limit.json";
  { std::ofstream(atLimit) << small << std::string(kMaxScenarioBytes - small.size(), '\n'); }
  const fs::path overLimit = folder_ / "over-limit.json";
  { std::ofstream(overLimit) << small << std::string(kMaxScenarioBytes - small.size() + 1, '\n'); }
  const fs::path fifo = folder_ / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: opening it to read would block
  const fs::path folder = folder_ / "folder.json";
  fs::create_directory(folder);
  const fs::path link = folder_ / "zero.json";
  fs::create_symlink("/dev/zero", link);  // endless: reading it all would exhaust memory

  std::string error;
  EXPECT_TRUE(ScenarioFile::Read(atLimit, error)) << error;
  const struct {
    fs::path path;
    std::string reason;
  } refused[] = {
      {overLimit, "larger than the 16777216 bytes allowed"},
      {fifo, "a FIFO, not a regular file"},
      {folder, "a directory, not a regular file"},
      {"/dev/zero", "a character device, not a regular file"},
      {link, "a character device, not a regular file"},
      {folder_ / "missing.json", "No such file or directory"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.path);
    EXPECT_FALSE(ScenarioFile::Read(c.path, error));
    EXPECT_EQ(error, c.path.string() + ": cannot read the file (" + c.reason + ")");
  }
}

TEST_F(ScenarioFileOnDisk, WriteAtomicallyReplacesTheWholeFileAndKeepsItsMode) {
  const fs::path path = folder_ / "s.json";
  { std::ofstream(path) << "old contents that are longer than the new ones"; }
  ::chmod(path.c_str(), 0600);
  std::string error;
  ASSERT_TRUE(ScenarioFile::WriteAtomically(path, "{}\n", error)) << error;
  EXPECT_EQ(Slurp(path), "{}\n");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) ++entries;
  EXPECT_EQ(entries, 1u) << "no temporary file left behind";
}

TEST_F(ScenarioFileOnDisk, FailedWriteLeavesNothingAndSaysWhere) {
  std::string error;
  const fs::path path = folder_ / "missing-folder" / "s.json";
  EXPECT_FALSE(ScenarioFile::WriteAtomically(path, "{}", error));
  EXPECT_NE(error.find("missing-folder"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace zentrova::platform::virtualbus
