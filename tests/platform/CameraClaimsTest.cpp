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
  EXPECT_EQ(CameraClaims::Refusals().back().reason,
            link + ": Too many levels of symbolic links");
  EXPECT_EQ(ReadAll(dir_ + "/victim"), "precious");

  const std::string fifo = CameraClaims::LockFilePath(dir_, "FIFO");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(CameraClaims::Claim("FIFO"));
  EXPECT_EQ(CameraClaims::Refusals().back().reason, fifo + " is not a regular file");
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
  unsetenv("XDG_RUNTIME_DIR");
  const std::string chosen = CameraClaims::DefaultDirectory("/fallback");
  EXPECT_TRUE(chosen == "/run/lock" || chosen == "/fallback") << chosen;
}

}  // namespace
}  // namespace zentrova::platform
