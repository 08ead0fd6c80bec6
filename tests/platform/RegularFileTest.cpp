// Reading a file that must be a regular one: every kind of thing that can sit at the path, the
// size limit, and that nothing blocks.
#include "platform/RegularFile.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "tests/support/TempDir.h"

namespace zentrova::platform {
namespace {

namespace fs = std::filesystem;
using Status = RegularFileRead::Status;

class RegularFileTest : public ::testing::Test {
 protected:
  // Lets the directory's removal into a locked subdirectory.
  ~RegularFileTest() override {
    std::error_code ec;
    fs::permissions(dir_ + "/locked", fs::perms::owner_all, ec);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& contents) const {
    std::ofstream(Path(name), std::ios::binary) << contents;
    return Path(name);
  }

  const zentrova::testing::TempDir temp_{"zova-file"};
  const std::string dir_ = temp_.path();
};

// Runs `read` on a thread of its own, failing instead of hanging when it blocks.
RegularFileRead WithoutBlocking(std::function<RegularFileRead()> read) {
  auto future = std::async(std::launch::async, std::move(read));
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // The blocked thread can be neither joined nor left behind.
    std::fputs("the read blocked\n", stderr);
    std::_Exit(1);
  }
  return future.get();
}

TEST_F(RegularFileTest, WhatIsAtThePathDecides) {
  Write("image.bin", "AIT842 image");
  Write("empty.bin", "");
  fs::create_directory(Path("folder.bin"));
  ASSERT_EQ(::mkfifo(Path("fifo.bin").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", Path("device.bin"));
  fs::create_symlink(Path("image.bin"), Path("link.bin"));
  fs::create_symlink(Path("gone.bin"), Path("dangling.bin"));

  const struct {
    const char* name;
    Status status;
    std::string reason;
    std::string bytes;
  } cases[] = {
      {"image.bin", Status::Read, "", "AIT842 image"},
      {"link.bin", Status::Read, "", "AIT842 image"},
      {"empty.bin", Status::Read, "", ""},
      {"missing.bin", Status::Missing, "", ""},
      {"dangling.bin", Status::Refused, "No such file or directory", ""},
      {"folder.bin", Status::Refused, "a directory, not a regular file", ""},
      // A FIFO without a writer would block a plain open, and then every read.
      {"fifo.bin", Status::Refused, "a FIFO, not a regular file", ""},
      {"device.bin", Status::Refused, "a character device, not a regular file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    const RegularFileRead read = WithoutBlocking([&] { return ReadRegularFile(path, 1024); });
    EXPECT_EQ(read.status, c.status);
    EXPECT_EQ(read.reason, c.reason);
    EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), c.bytes);
  }
}

TEST_F(RegularFileTest, TheLimitIsTheLargestSizeRead) {
  const std::string path = Write("image.bin", std::string(16, 'x'));
  EXPECT_EQ(ReadRegularFile(path, 16).bytes.size(), 16u);
  const RegularFileRead over = ReadRegularFile(path, 15);
  EXPECT_EQ(over.status, Status::Refused);
  EXPECT_EQ(over.reason, "larger than the 15 bytes allowed");
  EXPECT_TRUE(over.bytes.empty());

  // A large file is refused by its size, before anything is read (it is sparse: no disk used).
  const std::string large = Path("large.bin");
  std::ofstream(large).close();
  fs::resize_file(large, (64u << 20) + 1);
  EXPECT_EQ(ReadRegularFile(large, 64u << 20).reason, "larger than the 67108864 bytes allowed");
}

// Clears CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH from the calling thread's effective set, so
// that a test run as root meets file permissions as a user does. Capabilities are per thread.
bool DropFileAccessOverride() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    data[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
  }
  return ::syscall(SYS_capset, &header, data) == 0;
}

TEST_F(RegularFileTest, AFileWithoutReadPermissionIsRefusedWithTheReason) {
  const std::string path = Write("locked", "secret");
  fs::permissions(path, fs::perms::none);
  RegularFileRead read;
  std::thread reader([&] {
    if (DropFileAccessOverride()) read = ReadRegularFile(path, 1024);
  });
  reader.join();
  EXPECT_EQ(read.status, Status::Refused);
  EXPECT_EQ(read.reason, "Permission denied");
}

}  // namespace
}  // namespace zentrova::platform
