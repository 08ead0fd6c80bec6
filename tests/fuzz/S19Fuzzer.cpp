// Feeds arbitrary text to the S19 parser. Beyond not crashing: a parsed image written back as
// S-records with fresh checksums parses to the same blocks, and its size counts every record.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "backend/EepromImage.h"
#include "tests/fuzz/FuzzCheck.h"

using zentrova::fuzz::Check;

using zentrova::fwupdate::backend::EepromDataSize;
using zentrova::fwupdate::backend::ParseS19Image;
using zentrova::fwupdate::backend::S19Block;

namespace {

// Writes one record: the type, then count, four-digit address, data and checksum in upper-case
// hex. For type 1, address 0x0010 and data 01 02 the count is 5, the sum 0x05 + 0x10 + 0x01 + 0x02
// = 0x18 and the checksum its complement E7, which gives S10500100102E7.
void AppendRecord(std::string& text, char type, unsigned address,
                  const std::vector<std::uint8_t>& data) {
  char field[16];
  // The count takes in the two address bytes and the checksum besides the data, hence the 3.
  const unsigned count = static_cast<unsigned>(data.size()) + 3;
  unsigned sum = count + (address >> 8) + (address & 0xFF);
  std::snprintf(field, sizeof(field), "S%c%02X%04X", type, count, address);
  text += field;
  for (std::uint8_t byte : data) {
    std::snprintf(field, sizeof(field), "%02X", byte);
    text += field;
    sum += byte;
  }
  std::snprintf(field, sizeof(field), "%02X\n", ~sum & 0xFF);
  text += field;
}

bool SameBlocks(const std::vector<S19Block>& a, const std::vector<S19Block>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].headerAddress != b[i].headerAddress || a[i].header != b[i].header) return false;
    if (a[i].records.size() != b[i].records.size()) return false;
    for (std::size_t r = 0; r < a[i].records.size(); ++r) {
      if (a[i].records[r].start != b[i].records[r].start ||
          a[i].records[r].data != b[i].records[r].data) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<S19Block> blocks;
  // Refused text leaves no blocks to compare, so the run ends here.
  if (!ParseS19Image(std::span<const unsigned char>(data, size), blocks)) return 0;

  std::size_t dataBytes = 0;
  std::string text;
  for (const S19Block& block : blocks) {
    // 252 data bytes plus 3 make 255, the largest count two hex digits can hold; one byte more
    // would print three digits and shift every field after them.
    Check(block.header.size() <= 252);
    AppendRecord(text, '0', block.headerAddress, block.header);
    for (const auto& record : block.records) {
      Check(record.data.size() <= 252);
      dataBytes += record.data.size();
      AppendRecord(text, '1', record.start, record.data);
    }
    AppendRecord(text, '9', 0, {});
  }
  // Header bytes stay out of this total: only data from the S1 records is counted.
  Check(EepromDataSize(blocks) == dataBytes);

  std::vector<S19Block> again;
  Check(static_cast<bool>(
      ParseS19Image(std::span<const unsigned char>(
                        reinterpret_cast<const unsigned char*>(text.data()), text.size()),
                    again)));
  Check(SameBlocks(blocks, again));
  return 0;
}
