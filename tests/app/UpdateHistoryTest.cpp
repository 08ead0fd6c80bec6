// The update history store: private from its first byte, rows opened and closed once, newest
// first, and a file that is no store refused instead of trusted.
#include "app/UpdateHistory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/support/TempDir.h"

namespace zentrova::fwupdate::app {
namespace {

namespace fs = std::filesystem;

// Fills what is known when an update starts. Result, end time, error code and note are left alone,
// since they belong to Begin and Complete. The checksum is a dummy of 64 characters, the length of
// a SHA-256 in hex.
HistoryRow Row(const std::string& serial, const std::string& task) {
  HistoryRow row;
  row.serial = serial;
  row.task = task;
  row.versionBefore = "1.0";
  row.imageVersion = "2.0";
  row.imageSha256 = std::string(64, 'a');
  row.startedAt = UpdateHistory::Timestamp();
  return row;
}

class UpdateHistoryTest : public ::testing::Test {
 protected:
  std::string File() const { return directory_ + "/" + UpdateHistory::kFileName; }

  // Must stay declared before directory_, whose initializer reads its path.
  const zentrova::testing::TempDir temp_{"zova-history"};
  // Neither "state" nor the folder below it is created here, so the first Open has to make them.
  const std::string directory_ = temp_.path() + "/state/zova-fwupdate";
};

TEST_F(UpdateHistoryTest, RowsAreOpenUntilCompletedOnceAndListedNewestFirst) {
  std::string error;
  std::unique_ptr<UpdateHistory> history = UpdateHistory::Open(directory_, error);
  ASSERT_TRUE(history) << error;
  struct stat info {};
  // lstat looks at the entry itself, so a symbolic link would not pass for the directory or file
  // it points to.
  ASSERT_EQ(lstat(directory_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(lstat(File().c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Two rows for one serial and one for another, so that the counts below show OpenRows filtering
  // by serial: 2 for ZC1, 0 for a serial never stored.
  const std::optional<std::int64_t> video = history->Begin(Row("ZC1", "video"), error);
  const std::optional<std::int64_t> ble = history->Begin(Row("ZC1", "videoble"), error);
  const std::optional<std::int64_t> other = history->Begin(Row("ZC2", "video"), error);
  ASSERT_TRUE(video && ble && other) << error;
  EXPECT_EQ(history->OpenRows("ZC1", error).size(), 2u);
  EXPECT_EQ(history->OpenRows("ZC3", error).size(), 0u);

  ASSERT_TRUE(history->Complete(*video, UpdateHistory::Timestamp(), UpdateHistory::kFailed, 125,
                                "the camera reports 1.0", error))
      << error;
  // A row closed stays as it was closed: a second close (another start) changes nothing.
  ASSERT_TRUE(history->Complete(*video, UpdateHistory::Timestamp(), UpdateHistory::kInterrupted,
                                std::nullopt, "later", error));
  // Of the two ZC1 rows only the second is left, because Complete closed the first.
  const std::vector<HistoryRow> open = history->OpenRows("ZC1", error);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].task, "videoble");
  EXPECT_EQ(open[0].result, UpdateHistory::kRunning);
  EXPECT_EQ(open[0].endedAt, "");

  const std::vector<HistoryRow> rows = history->List(10, error);
  ASSERT_EQ(rows.size(), 3u) << error;
  // The rows were begun in the order video, ble, other, so newest first puts other at 0 and video
  // at 2.
  EXPECT_EQ(rows[0].id, *other);
  EXPECT_EQ(rows[2].id, *video);
  // Result, code and note are those of the first Complete; the second call returned true but its
  // "later" is not stored.
  EXPECT_EQ(rows[2].result, UpdateHistory::kFailed);
  EXPECT_EQ(rows[2].errorCode, 125);
  EXPECT_EQ(rows[2].note, "the camera reports 1.0");
  EXPECT_EQ(rows[2].imageSha256, std::string(64, 'a'));
  EXPECT_EQ(history->List(1, error).size(), 1u);

  // Kept across opens.
  history.reset();
  // The first object is released before this, so the rows can only come from the file.
  history = UpdateHistory::Open(directory_, error);
  ASSERT_TRUE(history) << error;
  EXPECT_EQ(history->List(10, error).size(), 3u);
}

TEST_F(UpdateHistoryTest, TwoUpdatersWriteOneStoreSideBySide) {
  std::string error;
  // Creates the store and closes it again at once, so both writers start from an existing file.
  ASSERT_TRUE(UpdateHistory::Open(directory_, error)) << error;
  constexpr int kRows = 40;
  // Each thread opens a store object of its own, as two processes would, and reports through its
  // own string; nothing in memory is shared for writing.
  const auto writer = [this](const std::string& serial, std::string* failure) {
    std::string problem;
    std::unique_ptr<UpdateHistory> history = UpdateHistory::Open(directory_, problem);
    if (!history) {
      *failure = problem;
      return;
    }
    // Ends at the first failure, so the reported reason is that of the first call that went wrong.
    for (int i = 0; i < kRows && failure->empty(); ++i) {
      std::optional<std::int64_t> id = history->Begin(Row(serial, "video"), problem);
      if (!id || !history->Complete(*id, UpdateHistory::Timestamp(), UpdateHistory::kSucceeded,
                                    std::nullopt, "", problem)) {
        *failure = problem;
      }
    }
  };
  std::string failureA, failureB;
  std::thread a(writer, "ZC1", &failureA);
  std::thread b(writer, "ZC2", &failureB);
  // The failure strings may be read only after both joins, since the threads write to them until
  // then.
  a.join();
  b.join();
  EXPECT_EQ(failureA, "");
  EXPECT_EQ(failureB, "");
  std::unique_ptr<UpdateHistory> history = UpdateHistory::Open(directory_, error);
  ASSERT_TRUE(history);
  // 2 * 40 = 80 rows, well below the limit of 1000, so a lost or doubled row would show in the
  // count.
  EXPECT_EQ(history->List(1000, error).size(), 2u * kRows);
  EXPECT_TRUE(history->OpenRows("ZC1", error).empty());
}

TEST_F(UpdateHistoryTest, AFileThatIsNoPrivateStoreIsRefusedWithItsReason) {
  // plant puts something unfit at the store's path, and reason is a piece of the text that Open
  // must then report.
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> plant;
    const char* reason;
  };
  const Case cases[] = {
      {"not a database",
       [](const std::string& f) {
         std::ofstream(f) << std::string(2048, 'x');
         // Owner-only mode, so that the content is the one thing wrong with this file.
         fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write,
                         fs::perm_options::replace);
       },
       "file is not a database"},
      {"a link",
       [this](const std::string& f) {
         // The target lies outside the state directory. The expected reason is the system's text
         // for ELOOP, the error a no-follow open gives on a link.
         std::ofstream(temp_.path() + "/target") << "";
         fs::create_symlink(temp_.path() + "/target", f);
       },
       "Too many levels of symbolic links"},
      {"readable by others",
       [](const std::string& f) {
         std::ofstream(f) << "";
         // Mode 0640: a single extra bit, read for the group, is enough for a refusal.
         fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                         fs::perm_options::replace);
       },
       "readable or writable by others"},
      {"a directory", [](const std::string& f) { fs::create_directory(f); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears away what the case before planted.
    fs::remove_all(directory_);
    fs::create_directories(directory_);
    // Mode 0700 whatever the umask, so the directory passes and the planted file is what gets
    // judged.
    fs::permissions(directory_, fs::perms::owner_all, fs::perm_options::replace);
    c.plant(File());
    std::string error;
    EXPECT_FALSE(UpdateHistory::Open(directory_, error));
    // rfind with position 0 tests for a prefix: the message has to start with the file's path and
    // ": ".
    EXPECT_EQ(error.rfind(File() + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  // A state directory that others may write to is not trusted either.
  fs::remove_all(directory_);
  fs::create_directories(directory_);
  // Mode 0777, with no file planted this time, so only the directory can be the cause.
  fs::permissions(directory_, fs::perms::all, fs::perm_options::replace);
  std::string error;
  EXPECT_FALSE(UpdateHistory::Open(directory_, error));
  EXPECT_NE(error.find(directory_), std::string::npos) << error;
  // The refusal comes before the store is created, so no file is left behind in the open
  // directory.
  EXPECT_FALSE(fs::exists(File()));
}

}  // namespace
}  // namespace zentrova::fwupdate::app
