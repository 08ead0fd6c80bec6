/*
 * Builds the archive in one string, entry by entry, and closes it with the trailer record that
 * marks its end.
 */
#include "tests/qemu/Cpio.h"

#include <sys/stat.h>

#include <cstdio>

namespace zentrova::tests {

namespace {

void Pad4(std::string& out) {
  while (out.size() % 4 != 0) out.push_back('\0');
}

void Append(std::string& out, unsigned inode, unsigned mode, const std::string& name,
            const std::string& data) {
  // Six characters of magic and 13 fields of eight hex digits make 110, plus the terminating NUL,
  // which is not copied to the archive.
  char header[111];
  // magic, ino, mode, uid, gid, nlink, mtime, filesize, devmajor, devminor, rdevmajor,
  // rdevminor, namesize (with its NUL), check
  std::snprintf(header, sizeof(header),
                "070701%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X", inode, mode, 0u, 0u,
                1u, 0u, static_cast<unsigned>(data.size()), 0u, 0u, 0u, 0u,
                static_cast<unsigned>(name.size() + 1), 0u);
  out.append(header, 110);
  out.append(name);
  out.push_back('\0');
  // Padding is measured on the whole archive, which works because each entry starts at a multiple
  // of four.
  Pad4(out);
  out.append(data);
  Pad4(out);
}

}  // namespace

std::string CpioArchive(const std::vector<CpioEntry>& entries) {
  std::string out;
  unsigned inode = 1;
  for (const CpioEntry& entry : entries) {
    const unsigned type = entry.directory ? S_IFDIR : S_IFREG;
    // Masking keeps stray bits in `mode` from altering the file type.
    Append(out, inode++, type | (entry.mode & 07777), entry.path,
           entry.directory ? std::string() : entry.contents);
  }
  Append(out, 0, 0, "TRAILER!!!", "");
  return out;
}

}  // namespace zentrova::tests
