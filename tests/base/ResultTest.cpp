/*
 * Pins how Result turns a flag or an error number into a truth value, a stored number and a hex
 * text.
 */
#include "base/Result.h"

#include <gtest/gtest.h>

namespace zentrova::util {
namespace {

TEST(Result, CarriesTheFlagAndTheErrorNumber) {
  EXPECT_TRUE(static_cast<bool>(Result(true)));
  EXPECT_EQ(Result(true).GetError(), 0u);
  EXPECT_FALSE(static_cast<bool>(Result(false)));
  const Result failure(0xE00002C0ul);
  EXPECT_FALSE(static_cast<bool>(failure));
  EXPECT_EQ(failure.GetError(), 0xE00002C0u);
}

TEST(Result, ToStringShowsTheLowWordInUpperCaseHexWithoutLeadingZeros) {
  // The last case needs a 64-bit unsigned long: 0x5000000AB keeps only its low 32 bits,
  // 0x000000AB, and prints as 0xAB.
  const struct {
    unsigned long error;
    const char* text;
  } cases[] = {
      {0, " (Error: 0x0)"},
      {255, " (Error: 0xFF)"},
      {0x1000, " (Error: 0x1000)"},
      {0xE00002C0ul, " (Error: 0xE00002C0)"},
      {0xFFFFFFFFul, " (Error: 0xFFFFFFFF)"},
      {0x5000000ABul, " (Error: 0xAB)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Result(c.error).ToString(), c.text) << c.error;
  // Success built from a flag prints like error 0.
  EXPECT_EQ(Result(true).ToString(), " (Error: 0x0)");
}

}  // namespace
}  // namespace zentrova::util
