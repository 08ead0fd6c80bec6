// Private files against the hostile ones another user could plant: links, FIFOs, other owners,
// writable directories, oversized files.
#include "platform/PrivateFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace zentrova::platform {
namespace {

namespace fs = std::filesystem;
using zentrova::testing::ScopedEnv;
using zentrova::testing::TempDir;

// Opens the path as any reader would, so a link is followed to its target. A file that cannot be
// opened gives an empty string, not an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Googletest builds a new fixture for each test, so files made in one test are not seen by
// another. Members are initialised in declaration order: temp_ must stay above dir_, which takes
// its value from it.
class PrivateFilesTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return temp_.Path(name); }
  const TempDir temp_{"zova-private"};
  const std::string dir_ = temp_.path();
};

TEST_F(PrivateFilesTest, OnlyAPrivateRealDirectoryPasses) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string expected;  // after the path; empty: accepted
    bool needsRoot = false;
  };
  // The link case captures this string by reference, so it has to outlive the loop that calls the
  // lambdas.
  const std::string target = Path("elsewhere");
  fs::create_directory(target);
  const std::vector<Case> cases = {
      {"own 0700", [](const std::string& p) { mkdir(p.c_str(), 0700); }, ""},
      {"own 0755", [](const std::string& p) { mkdir(p.c_str(), 0755); }, ""},
      {"link to a directory",
       [&](const std::string& p) { fs::create_directory_symlink(target, p); },
       " is a symbolic link, not a directory"},
      {"world-writable",
       [](const std::string& p) {
         // mkdir filters its mode through the umask: under 022, asking for 0777 would give 0755,
         // which a case above expects to be accepted. chmod sets the bits exactly.
         mkdir(p.c_str(), 0700);
         chmod(p.c_str(), 0777);
       },
       " is writable by other users"},
      {"group-writable",
       [](const std::string& p) {
         mkdir(p.c_str(), 0700);
         chmod(p.c_str(), 0770);
       },
       " is writable by other users"},
      {"a plain file", [](const std::string& p) { std::ofstream(p) << "x"; },
       " is not a directory"},
      {"missing", [](const std::string&) {}, ": No such file or directory"},
      {"another user's",
       [](const std::string& p) {
         mkdir(p.c_str(), 0700);
         // The expected text ends in user 0 because this case runs only when the effective user is
         // root.
         EXPECT_EQ(chown(p.c_str(), 65534, 65534), 0);
       },
       " belongs to user 65534, not to this user (0)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && geteuid() != 0) continue;  // only root can hand a directory away
    // The case's index, taken from its address, gives each one its own path: case-0, case-1 and so
    // on. This works only while c is a reference into the vector; a copy would have an unrelated
    // address.
    const std::string path = Path(std::string("case-") + std::to_string(&c - cases.data()));
    c.make(path);
    const std::string result = CheckPrivateDirectory(path);
    EXPECT_EQ(result, c.expected.empty() ? "" : path + c.expected);
  }
}

TEST_F(PrivateFilesTest, MakeCreatesMissingParentsPrivateAndChecksWhatIsThere) {
  const std::string deep = Path("a/b/c");
  EXPECT_EQ(MakePrivateDirectory(deep), "");
  struct stat info {};
  ASSERT_EQ(stat(deep.c_str(), &info), 0);
  // st_mode also carries the file type, so the mask leaves just the permission bits to compare.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(Path("a").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Something planted in its place is not made private, it is refused.
  fs::create_directory_symlink(dir_, Path("planted"));
  // The link leads to an existing directory, so a check that followed it would find nothing wrong.
  // The refusal shows that the link itself is examined.
  EXPECT_EQ(MakePrivateDirectory(Path("planted")),
            Path("planted") + " is a symbolic link, not a directory");
}

TEST_F(PrivateFilesTest, ReplacingAFileIsWholeOwnerOnlyAndNeverFollowsALink) {
  std::string error;
  ASSERT_TRUE(ReplaceFileAtomically(dir_, "entry", "first\n", error)) << error;
  EXPECT_EQ(ReadAll(Path("entry")), "first\n");
  struct stat info {};
  ASSERT_EQ(stat(Path("entry").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A link planted under the name is replaced, its target left alone.
  const std::string victim = Path("victim");
  std::ofstream(victim) << "precious";
  // create_symlink throws when the name is taken, so the entry from the first half has to go
  // first.
  fs::remove(Path("entry"));
  fs::create_symlink(victim, Path("entry"));
  ASSERT_TRUE(ReplaceFileAtomically(dir_, "entry", "second\n", error)) << error;
  EXPECT_EQ(ReadAll(victim), "precious");
  // ReadAll follows links, so the contents alone would look right even if the write had gone
  // through the link.
  EXPECT_FALSE(fs::is_symlink(Path("entry")));
  EXPECT_EQ(ReadAll(Path("entry")), "second\n");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);

  // The directory must already exist: unlike MakePrivateDirectory, this call reports a missing one
  // instead of creating it.
  EXPECT_FALSE(ReplaceFileAtomically(Path("missing"), "entry", "x", error));
  EXPECT_EQ(error, Path("missing") + ": No such file or directory");
}

TEST_F(PrivateFilesTest, ReadingTakesOnlyASmallRegularFile) {
  std::string error;
  std::ofstream(Path("small")) << "serial=1\n";
  EXPECT_EQ(ReadSmallFile(Path("small"), 64, error), "serial=1\n");
  EXPECT_EQ(error, "");

  // A missing file also gives nullopt, but with no error text; that is how a caller tells it from
  // a refused file.
  EXPECT_EQ(ReadSmallFile(Path("missing"), 64, error), std::nullopt);
  EXPECT_EQ(error, "");

  // 65 bytes is one past the limit of 64.
  std::ofstream(Path("big")) << std::string(65, 'x');
  EXPECT_EQ(ReadSmallFile(Path("big"), 64, error), std::nullopt);
  EXPECT_EQ(error, Path("big") + " is larger than 64 bytes");

  // The target was read successfully above, so being a link is the sole reason for refusal. The
  // message is the system's text for ELOOP.
  fs::create_symlink(Path("small"), Path("link"));
  EXPECT_EQ(ReadSmallFile(Path("link"), 64, error), std::nullopt);
  EXPECT_EQ(error, Path("link") + ": Too many levels of symbolic links");

  // A FIFO without a writer would block an ordinary read.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  EXPECT_EQ(ReadSmallFile(Path("fifo"), 64, error), std::nullopt);
  EXPECT_EQ(error, Path("fifo") + " is not a regular file");
}

TEST_F(PrivateFilesTest, RemovingIsQuietForAMissingFile) {
  std::string error;
  std::ofstream(Path("entry")) << "x";
  EXPECT_TRUE(RemoveFile(dir_, "entry", error)) << error;
  EXPECT_FALSE(fs::exists(Path("entry")));
  // The entry is already gone, and the same call still succeeds.
  EXPECT_TRUE(RemoveFile(dir_, "entry", error)) << error;
}

TEST(FileNamePart, KeepsSafeCharactersAndEscapesTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"ZC1234-ab_9", "ZC1234-ab_9"},
      {"v1.2", "v1.2"},
      {"../../etc/passwd", "%2E.%2F..%2Fetc%2Fpasswd"},
      {".hidden", "%2Ehidden"},
      {"a b\n", "a%20b%0A"},
      {"\xC3\xA9", "%C3%A9"},
      {"", "%"},
  };
  // Escaping works byte by byte, so a two-byte UTF-8 character becomes two escapes. A dot is
  // escaped only at the start: "../../etc" begins "%2E." but keeps its second "..". Empty text
  // becomes a lone "%", which cannot be mistaken for an escape, since those have two hex digits
  // after the sign.
  for (const auto& [text, part] : cases) EXPECT_EQ(FileNamePart(text), part) << text;
}

TEST(ShortFileNamePart, LongEscapedFormsBecomeAHashThatStaysApart) {
  EXPECT_EQ(ShortFileNamePart("ZC08810001"), "ZC08810001");
  // 100 characters escaped stay readable; one more becomes a hash.
  EXPECT_EQ(ShortFileNamePart(std::string(100, 'a')), std::string(100, 'a'));
  const std::string longName = ShortFileNamePart(std::string(101, 'a'));
  EXPECT_EQ(longName.rfind("%sha256-", 0), 0u) << longName;
  // The prefix has 8 characters and a SHA-256 digest in hex has 64.
  EXPECT_EQ(longName.size(), 8u + 64u);
  std::string cjk;
  for (int i = 0; i < 30; ++i) cjk += "\xE7\x9B\xB8";
  const std::string slashes(120, '/');
  // 30 characters of 3 bytes, each byte escaped to 3 characters: 30 * 3 * 3 = 270. The limit
  // applies to this escaped length, so 90 bytes of input are already too long.
  EXPECT_EQ(FileNamePart(cjk).size(), 270u);
  EXPECT_EQ(ShortFileNamePart(cjk).size(), 72u);
  EXPECT_EQ(ShortFileNamePart(slashes).size(), 72u);
  // Both results have the same prefix and length, so only the digest keeps them apart.
  EXPECT_NE(ShortFileNamePart(cjk), ShortFileNamePart(slashes));
  EXPECT_EQ(ShortFileNamePart(slashes), ShortFileNamePart(std::string(120, '/')));
  // A serial that spells the hashed form is escaped, so it never names the same file.
  EXPECT_NE(ShortFileNamePart(ShortFileNamePart(slashes)), ShortFileNamePart(slashes));
}

TEST(UserStateDirectory, FollowsXdgStateHomeWhenAbsoluteElseHome) {
  ScopedEnv home("HOME", "/home/someone");
  {
    ScopedEnv state("XDG_STATE_HOME", "/var/state");
    EXPECT_EQ(UserStateDirectory(), "/var/state/zova-fwupdate");
  }
  {
    // A relative value is passed over as if it were not set, and the path under HOME is used.
    ScopedEnv state("XDG_STATE_HOME", "relative/state");
    EXPECT_EQ(UserStateDirectory(), "/home/someone/.local/state/zova-fwupdate");
  }
  ScopedEnv state("XDG_STATE_HOME", nullptr);
  EXPECT_EQ(UserStateDirectory(), "/home/someone/.local/state/zova-fwupdate");
}

}  // namespace
}  // namespace zentrova::platform
