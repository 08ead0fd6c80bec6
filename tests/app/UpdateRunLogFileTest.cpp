// The log file of a run goes only into a private directory of this user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "app/UpdateRun.h"
#include "controller/UpdateController.h"
#include "tests/support/TempDir.h"

namespace zentrova::fwupdate::app {
namespace {

namespace fs = std::filesystem;

// Walks a table of directory states: each case plants its directory, then a new run is asked to
// log into it. The accepted directory ends up with the file; a refused one must throw the exact
// reason and leave no file behind.
TEST(UpdateRunLogFile, OnlyAPrivateDirectoryOfThisUserTakesTheLog) {
  const zentrova::testing::TempDir temp("zova-logdir");
  const std::string& root = temp.path();
  fs::create_directory(root + "/elsewhere");
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;
    std::string reason;  // after "<dir>"; empty: the file sink is added
    bool needsRoot = false;
  };
  const std::vector<Case> cases = {
      {"own directory", [](const std::string& d) { fs::create_directory(d); }, ""},
      {"symbolic link",
       [&](const std::string& d) { fs::create_directory_symlink(root + "/elsewhere", d); },
       " is a symbolic link, not a directory"},
      {"world-writable",
       [](const std::string& d) {
         fs::create_directory(d);
         // A separate chmod, since the umask would cut the mode given at creation. The sticky bit
         // does not make the directory acceptable.
         chmod(d.c_str(), 01777);
       },
       " is writable by other users"},
      {"another user's",
       [](const std::string& d) {
         fs::create_directory(d);
         // Giving a directory away takes root, hence needsRoot; it is also why the expected reason
         // can name this user as 0.
         EXPECT_EQ(chown(d.c_str(), 65534, 65534), 0);
       },
       " belongs to user 65534, not to this user (0)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && geteuid() != 0) continue;
    // The index comes from the element's address, so c must stay a reference into cases; the
    // symbolic link case gets "case1".
    const std::string dir = root + "/case" + std::to_string(&c - cases.data());
    c.plant(dir);
    UpdateRun run([] { return std::make_unique<controller::UpdateController>(); });
    ASSERT_TRUE(run.CreateController());
    const std::string path = dir + "/LogFile.log";
    if (c.reason.empty()) {
      EXPECT_NO_THROW(run.AddLogFile(path));
      EXPECT_TRUE(fs::exists(path));
      continue;
    }
    try {
      run.AddLogFile(path);
      // Records the failure without throwing, so the checks below still run.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      // For the link: "Failed to open log file: <root>/case1/LogFile.log: <root>/case1 is a
      // symbolic link, not a directory".
      EXPECT_EQ(std::string(e.what()), "Failed to open log file: " + path + ": " + dir + c.reason);
    }
    EXPECT_FALSE(fs::exists(path));
  }
  // Checked at the link's target itself, so a file of any name left there would show.
  EXPECT_TRUE(fs::is_empty(root + "/elsewhere"));
}

}  // namespace
}  // namespace zentrova::fwupdate::app
