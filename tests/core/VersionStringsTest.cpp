#include "core/VersionStrings.h"

#include <gtest/gtest.h>

namespace zentrova::util {
namespace {

TEST(ConvertToMajorBuildVersionString, KeepsTheFirstAndTheLastComponent) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"1.2.3", "1.3"}, {"1.2.3.4", "1.4"}, {"10.20.30.40.50", "10.50"},
      {"1..2", "1.2"},  {"1.2", "1.2"},     {"12", "12"},
      {"", ""},         {"..", "."},
  };
  for (const auto& c : cases) {
    std::string version = c.in;
    const std::string returned = ConvertToMajorBuildVersionString(version);
    EXPECT_EQ(version, c.out) << c.in;
    EXPECT_EQ(returned, c.out) << c.in;
  }
}

}  // namespace
}  // namespace zentrova::util
