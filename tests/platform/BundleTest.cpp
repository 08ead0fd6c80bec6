#include "platform/Bundle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/PlistReader.h"
#include "tests/platform/PlistTestSupport.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace zentrova::platform {
namespace {

namespace fs = std::filesystem;

using bundletest::BinaryDict;
using bundletest::BinaryNest;
using bundletest::XmlDict;
using bundletest::XmlNest;
using zentrova::testing::ScopedEnv;
using zentrova::testing::TempDir;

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
    // The binary plist has no Count at all, so the same expectation further down covers an absent
    // key in that round and an integer in the XML round.
    EXPECT_EQ(bundle.InfoString("Missing"), std::nullopt);
    // A value that is not a string is no string value.
    EXPECT_EQ(bundle.InfoString("Count"), std::nullopt);
  }
}

TEST(BundleInfo, UnusableInfoPlistGivesNothing) {
  // Most rows contain the text CFBundleVersion somewhere, so a reader that merely searched for the
  // key, or kept what it had parsed before the error, could return a value here.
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
  // Two cases that file content cannot express: no Info.plist at all, and a directory bearing that
  // name.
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
  // A directory whose name matches exactly; the lookup for "Folder" must still find nothing, since
  // only files count as resources.
  fs::create_directory(fs::path(dir.path()) / "Folder.bin");
  Bundle bundle(dir.path());
  EXPECT_EQ(bundle.PathForResource("VIDEO", "bin"), dir.path() + "/VIDEO.bin");
  EXPECT_EQ(bundle.PathForResource("License", "txt"), dir.path() + "/License.txt");
  // An empty extension adds no dot: the name looked up is "README", not "README.".
  EXPECT_EQ(bundle.PathForResource("README", ""), dir.path() + "/README");
  EXPECT_EQ(bundle.PathForResource("EEPROM", "bin"), std::nullopt);
  EXPECT_EQ(bundle.PathForResource("video", "bin"), std::nullopt);  // names are case-sensitive
  EXPECT_EQ(bundle.PathForResource("Folder", "bin"), std::nullopt);
  EXPECT_EQ(bundle.PathForResource("", "bin"), std::nullopt);
}

// Gives each test a German table with only "Close" and an English one with more keys, so that both
// a translated key and a fall back to English can be seen. The directory is new for every test,
// which matters because tables are kept once read.
class BundleStrings : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("en.lproj/Localizable.strings", XmlDict("<key>Close</key><string>Close</string>"
                                                       "<key>Retry</key><string>Try again</string>"
                                                       "<key>Number</key><integer>3</integer>"));
    // The literal is split after \x9f because a hex escape takes in every hex digit that follows:
    // the "e" of "en" would otherwise become part of it. The two bytes are the UTF-8 form of the
    // sharp s.
    dir_.Write("de.lproj/Localizable.strings", XmlDict("<key>Close</key><string>Schlie\xc3\x9f"
                                                       "en</string>"));
  }
  // Builds a new Bundle on every call, so whatever two lookups share is held outside the object.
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
  // The order is LC_ALL, LC_MESSAGES, LANG, and the first one that is set and not empty decides
  // alone. With {"en_GB", "de_AT", "de_DE"} the result is English although both later variables
  // name German. Only the language part counts: de_AT, de_CH and "DE" all reach de.lproj, while
  // the single letter "d" matches no table.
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
    // A null variable is shown as "-", since a std::string must not be built from a null pointer.
    SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + "/" + (c.lcMessages ? c.lcMessages : "-") +
                 "/" + (c.lang ? c.lang : "-"));
    // Declared inside the loop, so the three settings last for one row only.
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
  // Both files are rewritten after their first use. The expected values stay the old ones, even
  // though the lookups below go through new Bundle objects: the kept tables belong to the
  // directory.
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

// The tables that ship in the bundle: every language has a text for every English key, no key
// of its own (a typo that would never be shown), and the same placeholders as the English text
// (a lost "%2$@" would drop the bucket's name from the upload question).
TEST(ShippedStringTables, EveryTableHoldsEveryEnglishKeyWithItsPlaceholders) {
  const fs::path bundle = ZOVA_BUILD_BUNDLE_DIR;
  const auto load = [&](const std::string& language) {
    std::map<std::string, std::string> table;
    std::optional<PlistValue> root =
        PlistReader::ReadFile((bundle / (language + ".lproj") / "Localizable.strings").string());
    EXPECT_TRUE(root && root->type() == PlistValue::Type::Dictionary) << language;
    if (!root) return table;
    for (std::size_t i = 0; i < root->Keys().size(); ++i) {
      const std::string* text = root->Items()[i].AsString();
      EXPECT_TRUE(text != nullptr && !text->empty()) << language << ": " << root->Keys()[i];
      if (text != nullptr) table.emplace(root->Keys()[i], *text);
    }
    return table;
  };
  const auto placeholders = [](const std::string& text) {
    std::multiset<std::string> found;
    const std::regex pattern(R"(%[0-9]+\$@|%@|%d|%s)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
         it != std::sregex_iterator(); ++it) {
      found.insert(it->str());
    }
    return found;
  };
  const std::map<std::string, std::string> english = load("en");
  ASSERT_GT(english.size(), 80u);
  for (const char* language : {"de", "fr", "ja"}) {
    SCOPED_TRACE(language);
    const std::map<std::string, std::string> table = load(language);
    for (const auto& [key, text] : english) {
      const auto it = table.find(key);
      if (it == table.end()) {
        ADD_FAILURE() << "missing key " << key;
        continue;
      }
      EXPECT_EQ(placeholders(it->second), placeholders(text)) << key;
    }
    for (const auto& [key, text] : table) EXPECT_EQ(english.count(key), 1u) << "extra key " << key;
  }
}

// Each shipped language is chosen by the locale, and a key that no table holds still shows the
// key itself.
TEST(ShippedStringTables, TheLocaleChoosesTheTableAndAnUnknownKeyShowsItself) {
  ScopedEnv lcAll("LC_ALL", nullptr), lcMessages("LC_MESSAGES", nullptr);
  const Bundle bundle(ZOVA_BUILD_BUNDLE_DIR);
  const std::pair<const char*, const char*> cases[] = {
      {"en_US.UTF-8", "Close"},
      {"de_DE.UTF-8",
       "Schlie\xc3\x9f"
       "en"},
      {"fr_FR.UTF-8", "Fermer"},
      {"ja_JP.UTF-8", "\xe9\x96\x89\xe3\x81\x98\xe3\x82\x8b"}};
  for (const auto& [locale, close] : cases) {
    SCOPED_TRACE(locale);
    ScopedEnv lang("LANG", locale);
    EXPECT_EQ(bundle.LocalizedString("Close"), close);
    EXPECT_EQ(bundle.LocalizedString("NoSuchKeyAnywhere"), "NoSuchKeyAnywhere");
  }
}

TEST_F(BundleStrings, ConcurrentFirstLookupsAgree) {
  // Set before any thread starts, because changing the environment while other threads read it is
  // a data race.
  setenv("LANG", "de_DE", 1);
  std::vector<std::thread> threads;
  // Sized up front: each thread writes its own element and the vector never reallocates under
  // them.
  std::vector<std::string> results(8);
  for (std::size_t i = 0; i < results.size(); ++i) {
    // Odd threads ask for "Close", which needs only the German table; even ones ask for "Retry",
    // which goes on to the English one. The first reading of both tables is thus contended. `i` is
    // captured by value because the loop goes on changing it.
    threads.emplace_back([&, i] { results[i] = Lookup(i % 2 ? "Close" : "Retry"); });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i], i % 2 ? "Schlie\xc3\x9f"
                                  "en"
                                : "Try again");
  }
}

// The main bundle is global to the process, so TearDown drops whatever a test installed before the
// next test runs. A test that changes $ZOVA_BUNDLE_DIR has to reset the main bundle afterwards, or
// Main() keeps the earlier choice.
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
  // Compares addresses: repeated calls hand out the same object, not an equal copy.
  EXPECT_EQ(&Bundle::Main(), &overridden);

  // This directory has no Info.plist, yet Main() still names it: the variable decides the
  // directory even where the bundle in it is not usable.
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
  EXPECT_EQ(Bundle::MainError(), std::nullopt);

  // Installed next to the executable: found when $ZOVA_BUNDLE_DIR is unset; an empty one is
  // an error, never a search (UnusableBundleDirectoryIsAnErrorNeverAFallBack).
  fs::create_directories(installed);
  Bundle::SetMainForTesting(nullptr);
  std::string found = Bundle::Main().Directory();
  setenv("ZOVA_BUNDLE_DIR", "", 1);
  Bundle::SetMainForTesting(nullptr);
  std::string foundWithEmpty = Bundle::Main().Directory();
  std::optional<std::string> emptyError = Bundle::MainError();

  // A usable $ZOVA_BUNDLE_DIR wins over the installed one.
  TempDir envDir;
  envDir.Write("Info.plist", XmlDict(""));
  setenv("ZOVA_BUNDLE_DIR", envDir.path().c_str(), 1);
  Bundle::SetMainForTesting(nullptr);
  std::string fromEnv = Bundle::Main().Directory();
  std::optional<std::string> envError = Bundle::MainError();
  fs::remove(installed, ec);
  fs::remove(installed.parent_path(), ec);  // only when it was ours and is empty

  EXPECT_EQ(found, installed.string());
  EXPECT_EQ(foundWithEmpty, "");
  EXPECT_EQ(emptyError, "ZOVA_BUNDLE_DIR= is not a usable bundle: the name is empty");
  EXPECT_EQ(fromEnv, envDir.path());
  EXPECT_EQ(envError, std::nullopt);
}

TEST_F(BundleMain, UnusableBundleDirectoryIsAnErrorNeverAFallBack) {
  TempDir root;
  root.Write("file", "not a directory");
  fs::create_directory(root.Path("empty"));
  root.Write("array/Info.plist", "<plist><array/></plist>");
  // The empty one with a bundle in the working directory: it is not read either.
  root.Write("Info.plist", XmlDict("<key>CFBundleVersion</key><string>1</string>"));
  root.Write("VIDEO.bin", "image");
  const fs::path workingDirectory = fs::current_path();
  fs::current_path(root.path());
  const std::pair<std::string, std::string> cases[] = {
      {"", "the name is empty"},
      {root.Path("nothing"), "No such file or directory"},
      {root.Path("file"), "not a directory"},
      {root.Path("empty"), "Info.plist: No such file or directory"},
      {root.Path("array"), "Info.plist: not a dictionary"},
  };
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path);
    setenv("ZOVA_BUNDLE_DIR", path.c_str(), 1);
    Bundle::SetMainForTesting(nullptr);
    EXPECT_EQ(Bundle::MainError(),
              "ZOVA_BUNDLE_DIR=" + path + " is not a usable bundle: " + reason);
    // Whoever reads the bundle without asking reads nothing, and nothing from the build tree.
    EXPECT_EQ(Bundle::Main().Directory(), path);
    EXPECT_EQ(Bundle::Main().PathForResource("VIDEO", "bin"), std::nullopt);
    EXPECT_EQ(Bundle::Main().InfoString("CFBundleVersion"), std::nullopt);
  }
  fs::current_path(workingDirectory);
}

// A file of each hostile kind in place of a bundle file.
class BundleHostileFiles : public ::testing::Test {
 protected:
  // Puts `kind` at `relative` inside the bundle.
  void Plant(const std::string& relative, const std::string& kind) {
    // The target must not exist yet: mkfifo and create_symlink fail on an existing path. A failed
    // ASSERT or FAIL in here leaves only this function, not the test that called it.
    const std::string path = dir_.Path(relative);
    fs::create_directories(fs::path(path).parent_path());
    if (kind == "fifo") {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else if (kind == "directory") {
      fs::create_directory(path);
    } else if (kind == "device link") {
      // The link is followed: the expected reason speaks of the character device behind it.
      // Reading /dev/zero to its end would never finish.
      fs::create_symlink("/dev/zero", path);
    } else if (kind == "oversized") {
      const std::string head = XmlDict("<key>CFBundleVersion</key><string>1</string>");
      // Pads a readable plist with spaces to exactly 1048577 bytes, one more than is allowed, so
      // size is the only ground for refusing it.
      dir_.Write(relative, head + std::string((1 << 20) + 1 - head.size(), ' '));
    } else if (kind == "65 levels") {
      // The dictionary and 64 arrays inside it.
      std::string arrays;
      // Wraps from the inside out, starting from an empty string. With the dictionary around them
      // the 64 arrays make 65 levels, the first depth past the limit.
      for (int i = 0; i < 64; ++i) arrays = "<array>" + arrays + "</array>";
      dir_.Write(relative, XmlDict("<key>CFBundleVersion</key>" + arrays));
    } else if (kind == "binary 100000 levels") {
      dir_.Write(relative, BinaryNest(100000));
    } else {
      FAIL() << kind;
    }
  }

  TempDir dir_;
  ScopedEnv lang_{"LANG", "de_DE"};
};

// Each kind with the reason expected for it, without the file name, which the tests put in front.
// Both nesting rows share one reason: the limit is the same for XML and binary plists.
const std::pair<const char*, const char*> kHostileKinds[] = {
    {"fifo", "a FIFO, not a regular file"},
    {"directory", "a directory, not a regular file"},
    {"device link", "a character device, not a regular file"},
    {"oversized", "larger than the 1048576 bytes allowed"},
    {"65 levels", "nested deeper than 64 levels"},
    {"binary 100000 levels", "nested deeper than 64 levels"},
};

TEST_F(BundleHostileFiles, InfoPlistIsRefusedWithoutBlocking) {
  for (const auto& [kind, reason] : kHostileKinds) {
    SCOPED_TRACE(kind);
    // Clears the previous kind, since Plant needs a free path. For the device link this removes
    // the link and leaves /dev/zero alone; in the first round there is nothing to remove.
    fs::remove_all(dir_.Path("Info.plist"));
    Plant("Info.plist", kind);
    Bundle bundle(dir_.path());
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a
    // reader that did not check the file's kind would hang the test instead of failing it.
    EXPECT_EQ(bundle.InfoString("CFBundleVersion"), std::nullopt);
    EXPECT_EQ(bundle.Problem(), std::string("Info.plist: ") + reason);
  }
}

TEST_F(BundleHostileFiles, StringTablesAndResourcesAreRefusedWithoutBlocking) {
  int n = 0;
  for (const auto& [kind, reason] : kHostileKinds) {
    SCOPED_TRACE(kind);
    // A directory per kind: string tables are read once per directory.
    const std::string sub = "b" + std::to_string(n++);
    // Both languages get the hostile file, so the fall back from German to English meets it as
    // well and only the key is left to return.
    Plant(sub + "/de.lproj/Localizable.strings", kind);
    Plant(sub + "/en.lproj/Localizable.strings", kind);
    Plant(sub + "/Brand.plist", kind);
    Bundle bundle(dir_.Path(sub));
    // The key is one that the oversized file really contains, with the value "1"; getting the key
    // back shows that the table was refused and not read in part.
    EXPECT_EQ(bundle.LocalizedString("CFBundleVersion"), "CFBundleVersion");
    std::string whyNot;
    EXPECT_EQ(bundle.PlistResource("Brand", &whyNot), std::nullopt);
    EXPECT_EQ(whyNot, std::string("Brand.plist: ") + reason);
  }
}

TEST(BundleResources, PlistResourcesAreReadAsValues) {
  TempDir dir;
  dir.Write("versionMap.plist",
            XmlDict("<key>0881_ca_2.3.159</key><dict><key>Version</key><string>1.2</string></dict>"
                    "<key>0881_ca_2.2.100</key><dict><key>Note</key><string>x</string></dict>"));
  dir.Write("Brand.plist", BinaryDict({{"miravolt", "1"}}));
  Bundle bundle(dir.path());
  std::optional<PlistValue> map = bundle.PlistResource("versionMap");
  ASSERT_TRUE(map);
  // The dots belong to the key: Find takes "0881_ca_2.3.159" as one name and not as a path. It
  // returns a pointer that is null for an unknown key, so the result is followed directly only for
  // keys written above.
  EXPECT_EQ(map->Find("0881_ca_2.3.159")->StringAt("Version"), "1.2");
  EXPECT_EQ(map->Find("0881_ca_2.2.100")->StringAt("Version"), std::nullopt);
  EXPECT_EQ(map->Find("0881_ca_9"), nullptr);
  std::optional<PlistValue> brand = bundle.PlistResource("Brand");
  ASSERT_TRUE(brand);
  EXPECT_EQ(brand->StringAt("miravolt"), "1");
  std::string whyNot;
  // The reason is an optional argument; the calls above leave it out.
  EXPECT_EQ(bundle.PlistResource("Missing", &whyNot), std::nullopt);
  EXPECT_EQ(whyNot, "Missing.plist: No such file or directory");
}

}  // namespace
}  // namespace zentrova::platform
