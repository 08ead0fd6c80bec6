// The journal of the writing task: one entry per camera, found again only for the same camera
// and task, never read through a planted file.
#include "app/UpdateJournal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/TempDir.h"

namespace zentrova::fwupdate::app {
namespace {

namespace fs = std::filesystem;

// Each test builds its journals under a temporary directory of its own, so entries from one test
// cannot be found by another.
class UpdateJournalTest : public ::testing::Test {
 protected:
  const zentrova::testing::TempDir temp_{"zova-journal"};
  // Copied from temp_, so it has to stay declared after it: members are initialized in declaration
  // order.
  const std::string root_ = temp_.path();
};

TEST_F(UpdateJournalTest, AnEntryNamesTheCameraAndTheTaskUntilTheTaskEnds) {
  // Neither level of this path has been created yet. Asking for a task first must give no task and
  // no error, and Begin then has to create the directories itself.
  UpdateJournal journal(root_ + "/state/zova-fwupdate");
  std::string error;
  EXPECT_EQ(journal.InterruptedTask("ZC1", error), std::nullopt);
  EXPECT_EQ(error, "");

  ASSERT_TRUE(journal.Begin("ZC1", "eeprom", error)) << error;
  struct stat info {};
  ASSERT_EQ(stat(journal.Directory().c_str(), &info), 0);
  // The mask drops the file type bits of st_mode, so only the permissions are compared.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const std::string entry = journal.Directory() + "/" + UpdateJournal::FileName("ZC1");
  ASSERT_EQ(stat(entry.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  EXPECT_EQ(journal.InterruptedTask("ZC1", error), "eeprom");
  EXPECT_EQ(journal.InterruptedTask("ZC2", error), std::nullopt);  // another camera
  // A second Begin without an End replaces the entry: the task changes from eeprom to videoble.
  ASSERT_TRUE(journal.Begin("ZC1", "videoble", error)) << error;
  EXPECT_EQ(journal.InterruptedTask("ZC1", error), "videoble");

  ASSERT_TRUE(journal.End("ZC1", error)) << error;
  EXPECT_EQ(journal.InterruptedTask("ZC1", error), std::nullopt);
  EXPECT_FALSE(fs::exists(entry));
}

TEST_F(UpdateJournalTest, PlantedDirectoriesAndEntriesAreRefusedWithTheReason) {
  // The state directory is a link to somewhere else.
  fs::create_directory(root_ + "/elsewhere");
  fs::create_directory_symlink(root_ + "/elsewhere", root_ + "/linked");
  UpdateJournal linked(root_ + "/linked");
  std::string error;
  EXPECT_FALSE(linked.Begin("ZC1", "video", error));
  EXPECT_EQ(error, root_ + "/linked is a symbolic link, not a directory");
  // Refusing is not enough: nothing may have been written through the link either.
  EXPECT_TRUE(fs::is_empty(root_ + "/elsewhere"));
  EXPECT_EQ(linked.InterruptedTask("ZC1", error), std::nullopt);
  EXPECT_EQ(error, root_ + "/linked is a symbolic link, not a directory");

  // An entry that is a link, or that names another camera, is not believed.
  UpdateJournal journal(root_ + "/own");
  ASSERT_TRUE(journal.Begin("ZC9", "video", error)) << error;
  const std::string entry = journal.Directory() + "/" + UpdateJournal::FileName("ZC1");
  // The link leads to a valid, readable entry, so the refusal comes from the link itself and not
  // from a missing target. The expected text is the system's message for ELOOP.
  fs::create_symlink(journal.Directory() + "/" + UpdateJournal::FileName("ZC9"), entry);
  EXPECT_EQ(journal.InterruptedTask("ZC1", error), std::nullopt);
  EXPECT_EQ(error, entry + ": Too many levels of symbolic links");
  // The link must go first, or the stream below would write through it into the entry of ZC9.
  fs::remove(entry);
  // The temporary stream closes at the end of this statement, so the text is on file before the
  // journal reads it.
  std::ofstream(entry) << "camera=ZC9\ntask=video\n";
  EXPECT_EQ(journal.InterruptedTask("ZC1", error), std::nullopt);
  EXPECT_EQ(error, entry + " is not a journal entry of this camera");
}

TEST_F(UpdateJournalTest, AHostileSerialStaysOneFileInTheDirectory) {
  UpdateJournal journal(root_ + "/j");
  std::string error;
  // Holds a path separator and a line break followed by a forged task line. Reading back eeprom
  // shows that the forged video line did not count.
  const std::string serial = "../x\ntask=video";
  ASSERT_TRUE(journal.Begin(serial, "eeprom", error)) << error;
  EXPECT_EQ(journal.InterruptedTask(serial, error), "eeprom");
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ + "/j"), fs::directory_iterator()), 1);
}

TEST_F(UpdateJournalTest, ALongSerialIsNamedByItsHashAndStillFound) {
  UpdateJournal journal(root_ + "/j");
  std::string cjk;
  // One character of three bytes, so 30 rounds give 90 bytes. Escaped at three characters a byte
  // that would be 270, over the usual limit of 255 for a file name.
  for (int i = 0; i < 30; ++i) cjk += "\xE7\x9B\xB8";
  for (const std::string& serial : {cjk, std::string(120, '/')}) {
    SCOPED_TRACE(serial);
    std::string error;
    ASSERT_TRUE(journal.Begin(serial, "eeprom", error)) << error;
    // Searching backwards from position 0 can match only there, which makes this a prefix test.
    EXPECT_EQ(UpdateJournal::FileName(serial).rfind("camera-%sha256-", 0), 0u);
    EXPECT_TRUE(fs::is_regular_file(root_ + "/j/" + UpdateJournal::FileName(serial)));
    EXPECT_EQ(journal.InterruptedTask(serial, error), "eeprom") << error;
    // Another long serial has an entry of its own.
    EXPECT_EQ(journal.InterruptedTask(serial + "x", error), std::nullopt);
    EXPECT_TRUE(journal.End(serial, error)) << error;
    EXPECT_EQ(journal.InterruptedTask(serial, error), std::nullopt);
  }
}

}  // namespace
}  // namespace zentrova::fwupdate::app
