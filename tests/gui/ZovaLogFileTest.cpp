#include "gui/ZovaLogFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include "tests/gui/GuiTestSupport.h"

namespace zentrova::fwupdate::gui::testing {
namespace {

TEST(ZovaLogFile, TheDirectoryFollowsTheStateHome) {
  ScopedEnv home("HOME", "/home/someone");
  const struct {
    std::optional<std::string> state;
    const char* directory;
  } cases[] = {
      {"/var/state", "/var/state/ZentrovaDFU"},
      {std::nullopt, "/home/someone/.local/state/ZentrovaDFU"},
      {"", "/home/someone/.local/state/ZentrovaDFU"},
      {"relative/state", "/home/someone/.local/state/ZentrovaDFU"},  // ignored, as XDG says
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state.value_or("(unset)"));
    // Unset and empty are separate cases: the unset one passes through the empty string and is
    // then removed.
    ScopedEnv state("XDG_STATE_HOME", c.state.value_or(""));
    if (!c.state) unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(ZovaLogDirectory(), c.directory);
  }
}

TEST(ZovaLogFile, TheFileIsNamedAfterTheBundleAndTheStartTime) {
  ScopedEnv tz("TZ", "UTC");
  // Makes the C library take up the changed TZ; the expected 030405 holds only in UTC.
  tzset();
  const std::time_t start = 1704164645;  // 2024-01-02 03:04:05 UTC
  const struct {
    const char* bundleName;
    const char* path;
  } cases[] = {
      {"ZovaFWUpdate", "/logs/ZovaFWUpdate_20240102at030405.log"},
      {"Zova FW", "/logs/Zova FW_20240102at030405.log"},
      {"../../etc/x", "/logs/.._.._etc_x_20240102at030405.log"},
      {"..", "/logs/ZovaFWUpdate_20240102at030405.log"},
      {"", "/logs/ZovaFWUpdate_20240102at030405.log"},
      {"a\nb", "/logs/a_b_20240102at030405.log"},
  };
  // A slash or newline becomes an underscore, so ../../etc/x stays inside /logs, while an empty
  // name or a bare .. gives way to ZovaFWUpdate.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bundleName);
    EXPECT_EQ(ZovaLogFilePath("/logs", c.bundleName, start), c.path);
  }
}

TEST(ZovaLogFile, ALongBundleNameIsCutToWholeCharacters) {
  ScopedEnv tz("TZ", "UTC");
  tzset();
  const std::time_t start = 1704164645;
  EXPECT_EQ(ZovaLogFilePath("/logs", std::string(300, 'Z'), start),
            "/logs/" + std::string(64, 'Z') + "_20240102at030405.log");
  // 21 three-byte characters are 63 bytes; the 22nd would not fit whole.
  std::string cjk;
  for (int i = 0; i < 100; ++i) cjk += "\xE7\x9B\xB8";
  EXPECT_EQ(ZovaLogFilePath("/logs", cjk, start),
            "/logs/" + cjk.substr(0, 63) + "_20240102at030405.log");
}

TEST(ZovaLogFile, TheDirectoryIsCreatedPrivateWithItsParents) {
  TempDir dir;
  const std::string path = dir.path() + "/a/b/ZentrovaDFU";
  EXPECT_TRUE(CreateZovaLogDirectory(path));
  EXPECT_TRUE(CreateZovaLogDirectory(path));  // there already
  for (const std::string& made : {dir.path() + "/a", path}) {
    struct stat info {};
    ASSERT_EQ(stat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
  }
  std::ofstream(dir.path() + "/file") << "x";
  EXPECT_FALSE(CreateZovaLogDirectory(dir.path() + "/file"));
  EXPECT_FALSE(CreateZovaLogDirectory(dir.path() + "/file/sub"));
}

}  // namespace
}  // namespace zentrova::fwupdate::gui::testing
