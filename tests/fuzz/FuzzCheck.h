#pragma once
// A property check inside a fuzz target: a violated property stops the run like a crash does.
#include <cstdio>
#include <cstdlib>

#define ZOVA_FUZZ_CHECK(condition)                                                  \
  do {                                                                              \
    if (!(condition)) {                                                             \
      std::fprintf(stderr, "%s:%d: property violated: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                 \
    }                                                                               \
  } while (false)
