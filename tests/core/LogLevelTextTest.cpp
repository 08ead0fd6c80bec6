/*
 * Checks the two texts kept for each log level, a padded label for files and a bare prefix for the
 * console, including levels outside 1 to 4, which get blanks and an empty prefix.
 */
#include "core/LogLevelText.h"

#include <gtest/gtest.h>

namespace zentrova::util {
namespace {

TEST(LogLevelText, LabelsAndPrefixesOfEveryLevel) {
  const struct {
    int level;
    const char* label;
    const char* prefix;
  } cases[] = {
      {1, "ERROR:   ", "ERROR: "}, {2, "Warning: ", "Warning: "}, {3, "Info:    ", "Info: "},
      {4, "Debug:   ", "Debug: "}, {0, "         ", ""},          {5, "         ", ""},
      {-1, "         ", ""},
  };
  for (const auto& c : cases) {
    const auto level = static_cast<LogLevel>(c.level);
    EXPECT_EQ(LogLevelFileLabel(level), c.label) << c.level;
    // Equal width keeps the messages aligned in the file.
    EXPECT_EQ(LogLevelFileLabel(level).size(), 9u) << c.level;
    EXPECT_EQ(LogLevelConsolePrefix(level), c.prefix) << c.level;
  }
}

}  // namespace
}  // namespace zentrova::util
