// Feeds arbitrary text to the S19 parser and merges what parses into the EEPROM map. Beyond not
// crashing: a merge succeeds exactly when no record runs past 0xFFFF and no two records disagree
// on a byte; a merged map holds every record byte once, in address order, and nothing else; a
// refusal names a record or an address that really is at fault.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "backend/EepromImage.h"
#include "tests/fuzz/FuzzCheck.h"

using zentrova::fuzz::Check;

using zentrova::fwupdate::backend::EepromMap;
using zentrova::fwupdate::backend::EepromMapError;
using zentrova::fwupdate::backend::EepromMapResult;
using zentrova::fwupdate::backend::ParseS19Image;
using zentrova::fwupdate::backend::S19Block;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<S19Block> blocks;
  if (!ParseS19Image(std::span<const unsigned char>(data, size), blocks)) return 0;

  // The same merge done plainly: what every address gets, and the first fault in record order.
  constexpr std::uint32_t kSpace = 0x10000;
  std::vector<int> expected(kSpace, -1);
  EepromMapError firstFault = EepromMapError::None;
  for (const S19Block& block : blocks) {
    for (const auto& record : block.records) {
      if (firstFault != EepromMapError::None) break;
      if (record.start + record.data.size() > kSpace) {
        firstFault = EepromMapError::PastEnd;
        break;
      }
      for (std::size_t i = 0; i < record.data.size(); ++i) {
        int& slot = expected[record.start + i];
        if (slot >= 0 && slot != record.data[i]) {
          firstFault = EepromMapError::Conflict;
          break;
        }
        slot = record.data[i];
      }
    }
  }

  EepromMap map;
  const EepromMapResult result = map.Merge(blocks);
  Check(result.error == firstFault);
  if (!result) {
    Check(map.Bytes().empty());
    if (result.error == EepromMapError::PastEnd) {
      Check(result.address + result.length > kSpace);
    } else {
      // Two records cover the address with different values.
      int seen = -1;
      bool disagree = false;
      for (const S19Block& block : blocks) {
        for (const auto& record : block.records) {
          if (result.address < record.start || result.address - record.start >= record.data.size())
            continue;
          const int value = record.data[result.address - record.start];
          if (seen >= 0 && seen != value) disagree = true;
          seen = value;
        }
      }
      Check(disagree);
    }
    return 0;
  }

  std::size_t count = 0;
  for (int value : expected) count += value >= 0 ? 1 : 0;
  Check(map.Bytes().size() == count);
  for (std::size_t i = 0; i < map.Bytes().size(); ++i) {
    const auto& byte = map.Bytes()[i];
    if (i > 0) Check(map.Bytes()[i - 1].address < byte.address);
    Check(expected[byte.address] == byte.value);
    Check(map.At(byte.address) == byte.value);
  }
  return 0;
}
