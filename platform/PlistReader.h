#pragma once
// Reads property lists (XML or binary) from outside files: only regular files of at most 1 MiB,
// measured by PrescanPlist before libplist parses them.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/PlistPrescan.h"
#include "platform/PlistValue.h"

namespace zentrova::platform {

class PlistReader {
 public:
  static constexpr std::size_t kMaxFileBytes = std::size_t{1} << 20;

  // The file's value; nothing when it is missing or no regular file, is too large, exceeds the
  // limits or is no property list, with the reason in `whyNot` ("No such file or directory",
  // "a FIFO, not a regular file", "nested deeper than 64 levels", ...).
  static std::optional<PlistValue> ReadFile(const std::string& path, std::string* whyNot = nullptr,
                                            const PlistLimits& limits = {});
  // The same for bytes already read.
  static std::optional<PlistValue> Parse(std::string_view data, std::string* whyNot = nullptr,
                                         const PlistLimits& limits = {});
};

}  // namespace zentrova::platform
