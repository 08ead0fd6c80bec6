// The per-camera lock between two processes: the second one is refused and told the holder's
// pid; the lock goes with the holder; planted files are refused.
#include "platform/CameraClaims.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace zentrova::platform {
namespace {

namespace fs = std::filesystem;
using zentrova::testing::ScopedEnv;
using zentrova::testing::TempDir;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CameraClaimsTest : public ::testing::Test {
 protected:
  void SetUp() override { CameraClaims::Enable(dir_); }
  void TearDown() override {
    CameraClaims::Disable();
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
  }

  // A second process that takes the camera's lock and holds it until it is killed.
  void HoldInAnotherProcess(const std::string& serial) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      close(ready[0]);
      const char answer = CameraClaims::Claim(serial) ? 'y' : 'n';
      [[maybe_unused]] ssize_t n = write(ready[1], &answer, 1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    ASSERT_EQ(answer, 'y');
  }

  const TempDir temp_{"zova-claims"};
  const std::string dir_ = temp_.path();
  pid_t child_ = -1;
};

TEST_F(CameraClaimsTest, TheSecondProcessIsRefusedWithTheHoldersPidUntilItIsGone) {
  HoldInAnotherProcess("ZC0001");
  const std::string file = CameraClaims::LockFilePath(dir_, "ZC0001");
  EXPECT_EQ(file, dir_ + "/zova-fwupdate-camera-ZC0001.lock");
  EXPECT_EQ(ReadAll(file), std::to_string(child_) + "\n");

  EXPECT_FALSE(CameraClaims::Claim("ZC0001"));
  ASSERT_EQ(CameraClaims::Refusals().size(), 1u);
  EXPECT_EQ(CameraClaims::Refusals()[0].serial, "ZC0001");
  EXPECT_EQ(CameraClaims::Refusals()[0].holder, child_);
  EXPECT_EQ(CameraClaims::Refusals()[0].reason, "");
  // Another camera is free.
  EXPECT_TRUE(CameraClaims::Claim("ZC0002"));

  // A killed holder leaves its file behind, but not its lock.
  kill(child_, SIGKILL);
  waitpid(child_, nullptr, 0);
  child_ = -1;
  EXPECT_TRUE(CameraClaims::Claim("ZC0001"));
  EXPECT_EQ(ReadAll(file), std::to_string(getpid()) + "\n");
  // Held now: asking again neither fails nor takes a second lock on our own file.
  EXPECT_TRUE(CameraClaims::Claim("ZC0001"));
}

TEST_F(CameraClaimsTest, PlantedLockFilesAreRefusedWithTheReason) {
  const std::string link = CameraClaims::LockFilePath(dir_, "LINKED");
  std::ofstream(dir_ + "/victim") << "precious";
  fs::create_symlink(dir_ + "/victim", link);
  EXPECT_FALSE(CameraClaims::Claim("LINKED"));
  ASSERT_FALSE(CameraClaims::Refusals().empty());
  EXPECT_EQ(CameraClaims::Refusals().back().reason, link + ": Too many levels of symbolic links");
  EXPECT_EQ(ReadAll(dir_ + "/victim"), "precious");

  const std::string fifo = CameraClaims::LockFilePath(dir_, "FIFO");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(CameraClaims::Claim("FIFO"));
  EXPECT_EQ(CameraClaims::Refusals().back().reason, fifo + " is not a regular file");
}

TEST_F(CameraClaimsTest, AFakePidInAFileNobodyLocksIsNoUpdater) {
  const std::string file = CameraClaims::LockFilePath(dir_, "ZC0004");
  std::ofstream(file) << "4242\n";
  EXPECT_TRUE(CameraClaims::Claim("ZC0004"));
  EXPECT_EQ(ReadAll(file), std::to_string(getpid()) + "\n");
}

TEST_F(CameraClaimsTest, ALockDirectoryOthersCanWriteToIsNotUsed) {
  for (const mode_t mode : {01777, 0777, 0770}) {
    SCOPED_TRACE(::testing::Message() << std::oct << mode);
    ASSERT_EQ(chmod(dir_.c_str(), mode), 0);
    EXPECT_FALSE(CameraClaims::Claim("ZC0005"));
    ASSERT_FALSE(CameraClaims::Refusals().empty());
    EXPECT_EQ(CameraClaims::Refusals().back().holder, 0);
    EXPECT_EQ(CameraClaims::Refusals().back().reason,
              "the lock directory " + dir_ + " is writable by other users");
    EXPECT_FALSE(fs::exists(CameraClaims::LockFilePath(dir_, "ZC0005")));
  }
  ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
  EXPECT_TRUE(CameraClaims::Claim("ZC0005"));
}

// Only root can give a file away, so only root can plant a file of another user here.
TEST_F(CameraClaimsTest, ALockFileOfAnotherUserIsReportedAsSuch) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  const std::string file = CameraClaims::LockFilePath(dir_, "ZC0006");
  std::ofstream(file) << "4242\n";
  ASSERT_EQ(chown(file.c_str(), 4242, 4242), 0);
  EXPECT_FALSE(CameraClaims::Claim("ZC0006"));
  ASSERT_FALSE(CameraClaims::Refusals().empty());
  EXPECT_EQ(CameraClaims::Refusals().back().holder, 0);
  EXPECT_EQ(CameraClaims::Refusals().back().reason,
            file + " belongs to user 4242, not to this user");
}

TEST_F(CameraClaimsTest, ALongSerialLocksAFileNamedByItsHash) {
  std::string cjk;
  for (int i = 0; i < 30; ++i) cjk += "\xE7\x9B\xB8";
  for (const std::string& serial : {cjk, std::string(120, '/')}) {
    SCOPED_TRACE(serial);
    EXPECT_TRUE(CameraClaims::Claim(serial));
    const std::string file = CameraClaims::LockFilePath(dir_, serial);
    EXPECT_EQ(fs::path(file).filename().string().rfind("zova-fwupdate-camera-%sha256-", 0), 0u);
    EXPECT_TRUE(fs::is_regular_file(file));
  }
  HoldInAnotherProcess(std::string(121, '/'));
  EXPECT_FALSE(CameraClaims::Claim(std::string(121, '/')));
  EXPECT_EQ(CameraClaims::Refusals().back().holder, child_);
}

TEST_F(CameraClaimsTest, AHostileSerialStaysInsideTheLockDirectory) {
  EXPECT_TRUE(CameraClaims::Claim("../../escape"));
  EXPECT_TRUE(fs::exists(dir_ + "/zova-fwupdate-camera-%2E.%2F..%2Fescape.lock"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(CameraClaimsTest, WithClaimsOffEveryCameraIsFree) {
  CameraClaims::Disable();
  HoldInAnotherProcess("ZC0003");  // the child's claims are off too: it takes nothing
  EXPECT_TRUE(CameraClaims::Claim("ZC0003"));
  EXPECT_FALSE(fs::exists(CameraClaims::LockFilePath(dir_, "ZC0003")));
}

TEST(CameraClaimsDirectory, PrefersAPrivateRuntimeDirectory) {
  const TempDir runtime("zova-runtime");
  const std::string& pattern = runtime.path();
  const ScopedEnv env("XDG_RUNTIME_DIR", pattern);
  EXPECT_EQ(CameraClaims::DefaultDirectory("/fallback"), pattern);
  // A runtime directory others may write to is passed over.
  chmod(pattern.c_str(), 0777);
  EXPECT_NE(CameraClaims::DefaultDirectory("/fallback"), pattern);
  // Never the shared /run/lock, where anybody can plant a lock under our name.
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(CameraClaims::DefaultDirectory("/fallback"), "/fallback");
}

}  // namespace
}  // namespace zentrova::platform
