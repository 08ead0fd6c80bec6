/*
 * Checks two property list readers against files written into a temporary directory. The helpers
 * build the text and store it, then both readers open the same path, so a test shows what each one
 * keeps of a file and that both answer nullopt to the same refused inputs.
 */
#include "gui/PropertyListFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "tests/gui/GuiTestSupport.h"

namespace zentrova::fwupdate::gui::testing {
namespace {

void Write(const std::string& path, const std::string& text) {
  // The unnamed stream closes at the end of this statement, so the text is complete before a
  // reader opens the file.
  std::ofstream(path, std::ios::binary) << text;
}

std::string Plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
}

TEST(PropertyListFile, ReadsTheStringMembersOfTheRootDictionary) {
  TempDir dir;
  const std::string path = dir.path() + "/versionMap.plist";
  // The integer n must turn up in neither result, and each reader skips the other's kind of
  // member.
  Write(path, Plist("<dict><key>0881_ca_2.2.100</key><string>2.2</string>"
                    "<key>n</key><integer>3</integer>"
                    "<key>nested</key><dict><key>a</key><string>b</string></dict></dict>"));
  EXPECT_EQ(ReadStringDictionary(path), (StringDictionary{{"0881_ca_2.2.100", "2.2"}}));
  EXPECT_EQ(ReadDictionaryOfDictionaries(path),
            (DictionaryOfDictionaries{{"nested", {{"a", "b"}}}}));
}

// The window's resources come from a bundle that $ZOVA_BUNDLE_DIR may point anywhere: what is no
// small regular property list is refused before libplist sees it, without a hang or a crash.
TEST(PropertyListFile, RefusesWhatIsNoSmallRegularPropertyList) {
  TempDir dir;
  const std::string deep = dir.path() + "/deep.plist";
  std::string nested;
  for (int i = 0; i < 300000; ++i) nested += "<array>";
  Write(deep, Plist(nested));
  const std::string huge = dir.path() + "/huge.plist";
  // Well formed, with a string of 2097152 characters, so only its size sets it apart from a
  // readable file.
  Write(huge, Plist("<dict><key>k</key><string>" + std::string(2 << 20, 'x') + "</string></dict>"));
  const std::string fifo = dir.path() + "/fifo.plist";
  // A plain blocking open of a FIFO for reading waits for a writer, and none ever comes here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string notPlist = dir.path() + "/text.plist";
  Write(notPlist, "not a property list");
  const std::string rootArray = dir.path() + "/array.plist";
  Write(rootArray, Plist("<array><string>a</string></array>"));

  for (const std::string& path :
       {deep, huge, fifo, notPlist, rootArray, dir.path(), dir.path() + "/missing.plist"}) {
    EXPECT_EQ(ReadStringDictionary(path), std::nullopt) << path;
    EXPECT_EQ(ReadDictionaryOfDictionaries(path), std::nullopt) << path;
  }
}

}  // namespace
}  // namespace zentrova::fwupdate::gui::testing
