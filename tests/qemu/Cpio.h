#pragma once
// Writes a cpio archive in the "newc" format the kernel unpacks into its initramfs. Appended to
// another archive, its files are added to (or replace) that archive's files.
#include <string>
#include <vector>

namespace zentrova::tests {

struct CpioEntry {
  std::string path;      // relative, e.g. "zova/run.sh"; directories end without a slash
  std::string contents;  // empty for a directory
  bool directory = false;
  unsigned mode = 0644;  // permission bits
};

std::string CpioArchive(const std::vector<CpioEntry>& entries);

}  // namespace zentrova::tests
