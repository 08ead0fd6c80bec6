/*
 * Pins the exact text that ZovaGenUtil produces for exit codes, JSON objects, the combined pid and
 * version keys. The cases compare whole strings, so a change in spacing, separators or part order
 * fails here.
 */
#include "gui/ZovaGenUtil.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zentrova::fwupdate::gui {
namespace {

TEST(ZovaGenUtil, ExitCodeTextIsThePrettyJsonBetweenPercentSigns) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {23, "%{\n  \"exitCode\" : 23\n}%"},
      {0, "%{\n  \"exitCode\" : 0\n}%"},
      {21, "%{\n  \"exitCode\" : 21\n}%"},
      {-7, "%{\n  \"exitCode\" : -7\n}%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const std::optional<std::string> text = ZovaGenUtil::GenerateExitCodeString(c.code);
    // Stops the test before an empty optional is dereferenced.
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.text);
    EXPECT_EQ(std::count(text->begin(), text->end(), '%'), 2);
  }
}

TEST(ZovaGenUtil, JsonOfNoObjectIsAnError) {
  std::string error;
  EXPECT_FALSE(ZovaGenUtil::JsonizeObject(nullptr, &error));
  EXPECT_EQ(error, "Error converting string to json data");
  // The quote inside the first key must come out escaped, and pairs are separated by a comma and a
  // line break.
  const ZovaJsonObject object{{"a\"b", 1}, {"c", -2}};
  EXPECT_EQ(ZovaGenUtil::JsonizeObject(&object, &error), "{\n  \"a\\\"b\" : 1,\n  \"c\" : -2\n}");
}

TEST(ZovaGenUtil, CombinedPidIsTheCameraProductId) {
  EXPECT_EQ(ZovaGenUtil::GenerateCombinedPid(), "0881");
}

// A table version wins over the part versions, so T1 gives 0881_tb_T1 even with V, M, A and C
// present. Without it, non-empty parts are appended with their tags: M and C give 0881_mu_M_cd_C.
// An empty pid gives no key.
TEST(ZovaGenUtil, VersionKeys) {
  const struct {
    const char *pid, *table, *video, *mcu2, *audio, *codec;
    std::optional<std::string> key;
  } cases[] = {
      {"0881", "", "2.3.159", "", "", "", "0881_ca_2.3.159"},
      {"0881", "", "", "", "", "", "0881"},
      {"0881", "T1", "2.3.159", "M", "A", "C", "0881_tb_T1"},
      {"0881", "", "V", "M", "A", "C", "0881_ca_V_mu_M_ad_A_cd_C"},
      {"0881", "", "", "M", "", "C", "0881_mu_M_cd_C"},
      {"0881", "", "", "", "A", "", "0881_ad_A"},
      {"", "T1", "V", "", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key.value_or("(none)"));
    EXPECT_EQ(ZovaGenUtil::GenerateVersionKeyFromCombinedPid(c.pid, c.table, c.video, c.mcu2,
                                                             c.audio, c.codec),
              c.key);
  }
}

}  // namespace
}  // namespace zentrova::fwupdate::gui
