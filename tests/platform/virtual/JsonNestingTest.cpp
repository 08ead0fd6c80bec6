// The nesting pre-scan: brackets count outside strings only, escapes included, and the scan
// stops once past its bound.
#include "platform/virtual/JsonNesting.h"

#include <gtest/gtest.h>

#include <string>

namespace zentrova::platform::virtualbus {
namespace {

TEST(JsonNesting, CountsArraysAndObjectsOutsideStrings) {
  const struct {
    std::string text;
    std::size_t depth;
  } cases[] = {
      {"", 0},
      {"17", 0},
      {"[]", 1},
      {"{}", 1},
      {R"({"a": [1, {"b": []}], "c": {}})", 4},
      {R"("[[[")", 0},
      {R"(["[{", "}]"])", 1},
      {R"(["\"[[", 1])", 1},    // an escaped quote does not end the text
      {R"(["\\", [[1]]])", 3},  // an escaped backslash does not escape the quote
      {R"(["\u005b", []])", 2},
      {"]]] [[", 2},  // closing brackets too many are the parser's to refuse
      {"[[[", 3},     // and so are missing ones
      {"[\"unterminated [[[[", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(JsonNestingDepth(c.text, 64), c.depth);
  }
}

TEST(JsonNesting, StopsOncePastTheBound) {
  const std::string deep(1'000'000, '[');
  EXPECT_EQ(JsonNestingDepth(deep, 64), 65u);
  EXPECT_EQ(JsonNestingDepth(std::string(64, '[') + std::string(64, ']'), 64), 64u);
}

}  // namespace
}  // namespace zentrova::platform::virtualbus
