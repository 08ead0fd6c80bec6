#pragma once
// Reads a whole file that must be a regular file, without ever blocking on it or opening a device.
#include <cstddef>
#include <string>
#include <vector>

namespace zentrova::platform {

struct RegularFileRead {
  enum class Status { Read, Missing, Refused };
  Status status = Status::Missing;
  std::vector<unsigned char> bytes;  // the whole file when Read
  // Why a file that is there was not read: the errno text ("Permission denied") or what it is
  // instead of a regular file ("a directory, not a regular file").
  std::string reason;
  // Of the opened file, when Read: who owns it and its permission bits.
  unsigned owner = 0;
  unsigned mode = 0;
};

// Missing only when nothing at all is at `path` (a dangling link is refused); refused when the
// file is not a regular file (after links), cannot be opened or read, or holds more than
// `limit` bytes.
RegularFileRead ReadRegularFile(const std::string& path, std::size_t limit);

}  // namespace zentrova::platform
