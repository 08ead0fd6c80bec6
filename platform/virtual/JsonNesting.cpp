/*
 * Walks the text once with a depth counter and two string flags, so brackets inside strings don't
 * count and no storage grows with the input.
 */
#include "platform/virtual/JsonNesting.h"

namespace zentrova::platform::virtualbus {

std::size_t JsonNestingDepth(std::string_view text, std::size_t stopAbove) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      // An escape covers one character: in "a\\" the second backslash is used up, so the quote
      // after it still closes the string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '[':
      case '{':
        if (++depth > deepest) {
          deepest = depth;
          if (deepest > stopAbove) return deepest;
        }
        break;
      case ']':
      case '}':
        // A closing bracket too many is the parser's to refuse.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

}  // namespace zentrova::platform::virtualbus
