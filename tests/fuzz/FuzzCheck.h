#pragma once
// A property check inside a fuzz target: a violated property stops the run as a crash does,
// naming the line of the check. (clang 14 has no std::source_location; both compilers have
// these builtins.)
#include <cstdio>
#include <cstdlib>

namespace zentrova::fuzz {

inline void Check(bool holds, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  if (holds) return;
  std::fprintf(stderr, "%s:%d: property violated\n", file, line);
  std::abort();
}

}  // namespace zentrova::fuzz
