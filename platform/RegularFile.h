#pragma once
// Reads a whole file that must be a regular file of bounded size: a FIFO, a device or a
// directory put in its place is refused without blocking and without being read.
#include <cstddef>
#include <optional>
#include <string>

namespace zentrova::platform {

class RegularFile {
 public:
  // The file's bytes; nothing when it is missing, not a regular file, larger than `maxBytes`
  // or unreadable, with the reason (an errno text or "not a regular file") in `whyNot`.
  static std::optional<std::string> Read(const std::string& path, std::size_t maxBytes,
                                         std::string* whyNot = nullptr);
};

}  // namespace zentrova::platform
