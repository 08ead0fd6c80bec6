#pragma once
// Measures a property list before libplist parses it: libplist frees a tree, and parses a binary
// list, by recursion, so a deeply nested file overflows the stack; and a binary list that refers
// to one object many times is expanded into one copy per reference.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zentrova::platform {

struct PlistLimits {
  // Dictionaries and arrays on one path from the root, the root included.
  std::size_t maxDepth = 64;
  // Values (dictionary keys included) after expansion; more than a 1 MiB XML list can hold.
  std::uint64_t maxValues = std::uint64_t{1} << 18;
  // String and data bytes of a binary list after expansion, as stored (UTF-16 at two a unit).
  std::uint64_t maxPayloadBytes = std::uint64_t{1} << 20;
};

enum class PlistVerdict { Fits, TooDeep, TooManyValues, TooMuchPayload, Malformed };

struct PlistShape {
  PlistVerdict verdict = PlistVerdict::Malformed;
  // For a list that fits: at least the depth and the value count of the tree libplist builds.
  std::size_t depth = 0;
  std::uint64_t values = 0;
};

// Follows libplist's own reading of the XML (binary when the data starts with "bplist00")
// without building anything and without recursion, stopping at the first limit exceeded.
// Malformed: libplist would refuse the data too, or it is a binary list with sizes we refuse.
PlistShape PrescanPlist(std::string_view data, const PlistLimits& limits = {});

}  // namespace zentrova::platform
