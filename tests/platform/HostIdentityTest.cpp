/*
 * Checks the operating system name that HostIdentity takes from an os-release file, and the node
 * id it gives the host. Name cases each write their text to a temporary file that lives for one
 * loop pass. The node id case reads the real /etc/machine-id and is skipped when that does not
 * yield 32 characters.
 */
#include "platform/HostIdentity.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace zentrova::platform {
namespace {

class OsReleaseFile {
 public:
  explicit OsReleaseFile(const std::string& contents) {
    // mkstemp replaces the X's inside this buffer, so pattern holds the real file name only after
    // the call. The descriptor is closed at once because the text is written through a stream
    // opened by name.
    std::string pattern = (std::filesystem::temp_directory_path() / "zova-os-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) close(fd);
    path_ = pattern;
    std::ofstream(path_, std::ios::trunc) << contents;
  }
  ~OsReleaseFile() { std::filesystem::remove(path_); }
  OsReleaseFile(const OsReleaseFile&) = delete;
  OsReleaseFile& operator=(const OsReleaseFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

TEST(HostIdentity, PrettyNameInEveryQuotingOfOsRelease) {
  // Of two assignments the later one wins. A commented, empty or missing one gives an empty name,
  // as does a longer key that merely starts with PRETTY_NAME.
  const std::pair<const char*, const char*> cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Fedora Linux 39 (Workstation Edition)'\n",
       "Fedora Linux 39 (Workstation Edition)"},
      {"PRETTY_NAME=Arch\n", "Arch"},
      {"PRETTY_NAME=\"A \\\"quoted\\\" \\\\ name \\$HOME\"\n", "A \"quoted\" \\ name $HOME"},
      {"  PRETTY_NAME=\"Indented\"  \r\n", "Indented"},
      {"PRETTY_NAME=\"First\"\nPRETTY_NAME=\"Second\"\n", "Second"},
      {"PRETTY_NAME_EXTRA=\"no\"\nNAME=\"Debian\"\n", ""},
      {"# PRETTY_NAME=\"commented\"\n", ""},
      {"PRETTY_NAME=\n", ""},
      {"", ""},
  };
  for (const auto& [contents, name] : cases) {
    const OsReleaseFile file(contents);
    EXPECT_EQ(HostIdentity::PrettyNameFromOsRelease(file.Path()), name) << contents;
  }
  EXPECT_EQ(HostIdentity::PrettyNameFromOsRelease("/nonexistent/os-release"), "");
}

std::string RawMachineId() {
  std::ifstream file("/etc/machine-id");
  std::string id;
  // When the file cannot be opened the read leaves id empty, and the caller's length check then
  // skips the test.
  file >> id;
  return id;
}

TEST(HostIdentity, NodeIdIsStableAndNotTheRawMachineId) {
  const std::string raw = RawMachineId();
  if (raw.size() != 32) GTEST_SKIP() << "this host has no /etc/machine-id";
  const std::string node = HostIdentity::NodeId();
  EXPECT_TRUE(std::regex_match(node, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                                "[0-9A-F]{12}")))
      << node;
  EXPECT_EQ(HostIdentity::NodeId(), node);
  // The pattern holds 8+4+4+4+12 = 32 hex digits, as many as the raw id. Without dashes and in
  // lower case, a merely reformatted machine id would compare equal and fail here.
  std::string hex = node;
  hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
  std::transform(hex.begin(), hex.end(), hex.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  EXPECT_NE(hex, raw);
}

}  // namespace
}  // namespace zentrova::platform
