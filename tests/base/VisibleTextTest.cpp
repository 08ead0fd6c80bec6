#include "base/VisibleText.h"

#include <gtest/gtest.h>

namespace zentrova::util {
namespace {

TEST(VisibleText, ControlCharactersBecomeVisibleEscapes) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"ZC08810001", "ZC08810001"},
      {"", ""},
      // A forged log line and a terminal colour change.
      {"ZC1\n[2026-01-01 00:00:00] Info:     FORGED LINE",
       "ZC1\\n[2026-01-01 00:00:00] Info:     FORGED LINE"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"a\rb\tc", "a\\rb\\tc"},
      {std::string("nul\0in", 6), "nul\\x00in"},
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      // The backslash itself, so that "\\n" in a name is not read as a line feed.
      {"back\\slash\\n", "back\\\\slash\\\\n"},
      // C1 controls in UTF-8 (CSI), and ordinary text beside them.
      {"\xc2\x9b"
       "31m",
       "\\u009b31m"},
      {"\xc2\x85", "\\u0085"},
      {"Caf\xc3\xa9 \xc2\xa0 \xe2\x80\xa8", "Caf\xc3\xa9 \xc2\xa0 \xe2\x80\xa8"},
      {"\xc2", "\xc2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(VisibleText(c.in), c.out);
  }
}

}  // namespace
}  // namespace zentrova::util
