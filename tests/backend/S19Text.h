#pragma once
// Writes S-record lines for tests, with correct counts and checksums.
#include <cstdio>
#include <string>
#include <vector>

namespace zentrova::fwupdate::backend::testing {

inline std::string Record(char type, unsigned address, const std::vector<unsigned>& data) {
  const unsigned count = static_cast<unsigned>(data.size()) + 3;
  unsigned sum = count + (address >> 8) + (address & 0xFF);
  char text[16];
  std::snprintf(text, sizeof(text), "S%c%02X%04X", type, count, address);
  std::string line = text;
  for (unsigned byte : data) {
    std::snprintf(text, sizeof(text), "%02X", byte);
    line += text;
    sum += byte;
  }
  std::snprintf(text, sizeof(text), "%02X", ~sum & 0xFF);
  return line + text;
}

// One block (S0, the S1 records, S9) with CR LF line ends.
struct S1 {
  unsigned address;
  std::vector<unsigned> data;
};
inline std::string Block(const std::vector<S1>& records) {
  std::string text = Record('0', 0x0000, {'E', 'E'}) + "\r\n";
  for (const S1& record : records) text += Record('1', record.address, record.data) + "\r\n";
  return text + Record('9', 0x0000, {}) + "\r\n";
}

}  // namespace zentrova::fwupdate::backend::testing
