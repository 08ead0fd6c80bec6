#include "platform/Bundle.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zentrova::platform {
namespace {

namespace fs = std::filesystem;

// Sets or clears an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A fresh bundle directory under $TMPDIR, removed afterwards.
class TempDir {
 public:
  TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/bundle-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = buffer.data();
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  void Write(const std::string& relative, const std::string& content) const {
    fs::path file = fs::path(path_) / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
  }

 private:
  std::string path_;
};

std::string XmlDict(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\"><dict>" +
         entries + "</dict></plist>\n";
}

std::string BinaryDict(const std::vector<std::pair<std::string, std::string>>& entries) {
  plist_t dict = plist_new_dict();
  for (const auto& [key, value] : entries)
    plist_dict_set_item(dict, key.c_str(), plist_new_string(value.c_str()));
  char* data = nullptr;
  uint32_t length = 0;
  plist_to_bin(dict, &data, &length);
  std::string result(data, length);
  std::free(data);
  plist_free(dict);
  return result;
}

TEST(BundleInfo, ReadsStringKeysFromXmlAndBinaryPlists) {
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "xml");
    TempDir dir;
    dir.Write("Info.plist",
              binary
                  ? BinaryDict({{"CFBundleShortVersionString", "1.0"}, {"CFBundleVersion", "100"}})
                  : XmlDict("<key>CFBundleShortVersionString</key><string>1.0</string>"
                            "<key>CFBundleVersion</key><string>100</string>"
                            "<key>Count</key><integer>7</integer>"));
    Bundle bundle(dir.path());
    EXPECT_EQ(bundle.InfoString("CFBundleShortVersionString"), "1.0");
    EXPECT_EQ(bundle.InfoString("CFBundleVersion"), "100");
    EXPECT_EQ(bundle.InfoString("Missing"), std::nullopt);
    // A value that is not a string is no string value.
    EXPECT_EQ(bundle.InfoString("Count"), std::nullopt);
  }
}

TEST(BundleInfo, UnusableInfoPlistGivesNothing) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty file", ""},
      {"plain text", "CFBundleVersion = 100"},
      {"truncated xml", XmlDict("<key>CFBundleVersion</key><string>100</string>").substr(0, 150)},
      {"unclosed string", XmlDict("<key>CFBundleVersion</key><string>100")},
      {"key without value", XmlDict("<key>CFBundleVersion</key>")},
      {"root is an array",
       "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>CFBundleVersion</string>"
       "</array></plist>"},
      {"binary magic then garbage", std::string("bplist00\x01\x02\x03\xff\xff\xff\xff", 15)},
      {"truncated binary", BinaryDict({{"CFBundleVersion", "100"}}).substr(0, 20)},
      {"nul bytes", std::string(64, '\0')},
  };
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    dir.Write("Info.plist", content);
    EXPECT_EQ(Bundle(dir.path()).InfoString("CFBundleVersion"), std::nullopt);
  }
  TempDir missing;
  EXPECT_EQ(Bundle(missing.path()).InfoString("CFBundleVersion"), std::nullopt);
  TempDir directoryInstead;
  fs::create_directory(fs::path(directoryInstead.path()) / "Info.plist");
  EXPECT_EQ(Bundle(directoryInstead.path()).InfoString("CFBundleVersion"), std::nullopt);
}

TEST(BundleResources, FindsExistingFilesOnly) {
  TempDir dir;
  dir.Write("VIDEO.bin", "x");
  dir.Write("License.txt", "text");
  dir.Write("README", "plain");
  fs::create_directory(fs::path(dir.path()) / "Folder.bin");
  Bundle bundle(dir.path());
  EXPECT_EQ(bundle.PathForResource("VIDEO", "bin"), dir.path() + "/VIDEO.bin");
  EXPECT_EQ(bundle.PathForResource("License", "txt"), dir.path() + "/License.txt");
  EXPECT_EQ(bundle.PathForResource("README", ""), dir.path() + "/README");
  EXPECT_EQ(bundle.PathForResource("EEPROM", "bin"), std::nullopt);
  EXPECT_EQ(bundle.PathForResource("video", "bin"), std::nullopt);  // names are case-sensitive
  EXPECT_EQ(bundle.PathForResource("Folder", "bin"), std::nullopt);
  EXPECT_EQ(bundle.PathForResource("", "bin"), std::nullopt);
}

class BundleStrings : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("en.lproj/Localizable.strings", XmlDict("<key>Close</key><string>Close</string>"
                                                       "<key>Retry</key><string>Try again</string>"
                                                       "<key>Number</key><integer>3</integer>"));
    dir_.Write("de.lproj/Localizable.strings", XmlDict("<key>Close</key><string>Schlie\xc3\x9f"
                                                       "en</string>"));
  }
  std::string Lookup(const std::string& key) { return Bundle(dir_.path()).LocalizedString(key); }

  TempDir dir_;
  ScopedEnv lcAll_{"LC_ALL", nullptr};
  ScopedEnv lcMessages_{"LC_MESSAGES", nullptr};
  ScopedEnv lang_{"LANG", nullptr};
};

TEST_F(BundleStrings, UserLanguageThenEnglishThenKey) {
  setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(Lookup("Close"),
            "Schlie\xc3\x9f"
            "en");
  EXPECT_EQ(Lookup("Retry"), "Try again");  // not in German: English
  EXPECT_EQ(Lookup("NoSuchKey"), "NoSuchKey");
  EXPECT_EQ(Lookup("Number"), "Number");  // not a string: as if absent
}

TEST_F(BundleStrings, LanguageComesFromTheFirstSetLocaleVariable) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "Close"},
      {nullptr, nullptr, "de_DE.UTF-8",
       "Schlie\xc3\x9f"
       "en"},
      {nullptr, nullptr, "DE",
       "Schlie\xc3\x9f"
       "en"},
      {nullptr, "de_AT", "en_US",
       "Schlie\xc3\x9f"
       "en"},
      {"en_GB", "de_AT", "de_DE", "Close"},
      {"de", "en_US", "en_US",
       "Schlie\xc3\x9f"
       "en"},
      {"", "", "de_CH",
       "Schlie\xc3\x9f"
       "en"},                            // empty counts as unset
      {"C", nullptr, "de_DE", "Close"},  // C locale: English
      {nullptr, nullptr, "C.UTF-8", "Close"},
      {nullptr, nullptr, "fr_FR", "Close"},  // no French table: English
      {nullptr, nullptr, "d", "Close"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + "/" + (c.lcMessages ? c.lcMessages : "-") +
                 "/" + (c.lang ? c.lang : "-"));
    ScopedEnv a("LC_ALL", c.lcAll), m("LC_MESSAGES", c.lcMessages), l("LANG", c.lang);
    EXPECT_EQ(Lookup("Close"), c.expected);
  }
}

TEST_F(BundleStrings, EachTableIsReadOnce) {
  setenv("LANG", "de_DE", 1);
  EXPECT_EQ(Lookup("Close"),
            "Schlie\xc3\x9f"
            "en");
  EXPECT_EQ(Lookup("Retry"), "Try again");
  dir_.Write("de.lproj/Localizable.strings", XmlDict("<key>Close</key><string>Zu</string>"));
  dir_.Write("en.lproj/Localizable.strings", XmlDict("<key>Retry</key><string>Again</string>"));
  EXPECT_EQ(Lookup("Close"),
            "Schlie\xc3\x9f"
            "en");
  EXPECT_EQ(Lookup("Retry"), "Try again");
}

TEST_F(BundleStrings, MalformedOrMissingTablesFallBackToTheKey) {
  TempDir broken;
  broken.Write("en.lproj/Localizable.strings", "\"Close\" = \"Close\";");  // not a plist
  EXPECT_EQ(Bundle(broken.path()).LocalizedString("Close"), "Close");
  TempDir none;
  EXPECT_EQ(Bundle(none.path()).LocalizedString("IDS_DEVICE_NOT_FOUND"), "IDS_DEVICE_NOT_FOUND");
}

TEST_F(BundleStrings, ConcurrentFirstLookupsAgree) {
  setenv("LANG", "de_DE", 1);
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] { results[i] = Lookup(i % 2 ? "Close" : "Retry"); });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i], i % 2 ? "Schlie\xc3\x9f"
                                  "en"
                                : "Try again");
  }
}

class BundleMain : public ::testing::Test {
 protected:
  void TearDown() override { Bundle::SetMainForTesting(nullptr); }
  ScopedEnv bundleDir_{"ZOVA_BUNDLE_DIR", nullptr};
};

TEST_F(BundleMain, TestOverrideAndReturnToSearch) {
  TempDir dir;
  std::string path = dir.path();
  Bundle::SetMainForTesting(&path);
  const Bundle& overridden = Bundle::Main();
  EXPECT_EQ(overridden.Directory(), path);
  EXPECT_EQ(&Bundle::Main(), &overridden);

  TempDir envDir;
  setenv("ZOVA_BUNDLE_DIR", envDir.path().c_str(), 1);
  Bundle::SetMainForTesting(nullptr);
  EXPECT_EQ(Bundle::Main().Directory(), envDir.path());
  // A reference handed out before the switch still points at a live bundle.
  EXPECT_EQ(overridden.Directory(), path);
}

TEST_F(BundleMain, SearchOrder) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe");
  fs::path installed = (exe.parent_path() / ".." / "share" / "zova-fwupdate").lexically_normal();
  ASSERT_FALSE(fs::exists(installed)) << installed << " is left over from an earlier run";

  // Nothing set, nothing installed: the build tree.
  Bundle::SetMainForTesting(nullptr);
  EXPECT_EQ(Bundle::Main().Directory(), ZOVA_BUILD_BUNDLE_DIR);

  // Installed next to the executable: found after a missing $ZOVA_BUNDLE_DIR.
  fs::create_directories(installed);
  setenv("ZOVA_BUNDLE_DIR", "/nonexistent/bundle", 1);
  Bundle::SetMainForTesting(nullptr);
  std::string found = Bundle::Main().Directory();

  // An existing $ZOVA_BUNDLE_DIR wins over the installed one.
  TempDir envDir;
  setenv("ZOVA_BUNDLE_DIR", envDir.path().c_str(), 1);
  Bundle::SetMainForTesting(nullptr);
  std::string fromEnv = Bundle::Main().Directory();
  fs::remove(installed, ec);
  fs::remove(installed.parent_path(), ec);  // only when it was ours and is empty

  EXPECT_EQ(found, installed.string());
  EXPECT_EQ(fromEnv, envDir.path());
}

}  // namespace
}  // namespace zentrova::platform
