#pragma once
// The EEPROM image: Motorola S-record text with 16-bit addresses (S0 header, S1 data, S9 end),
// parsed into blocks, and the byte lookups the EEPROM task makes on it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zentrova::fwupdate::backend {

struct S19Record {
  std::uint16_t start = 0;
  std::vector<std::uint8_t> data;
};

// One S0 ... S9 stretch of the image.
struct S19Block {
  std::uint16_t headerAddress = 0;
  std::vector<std::uint8_t> header;
  std::vector<S19Record> records;  // the S1 records, in file order
};

enum class S19Error {
  None,
  BadCharacter,  // a byte that is neither a letter, a digit, CR nor LF
  Malformed,     // not "S" + type digit, or too short to hold count and address
  BadHexDigit,
  BadLength,  // the text after the address is not count * 2 - 4 characters
  BadChecksum,
  UnsupportedType,  // a record type other than S0, S1 and S9
};

struct S19ParseResult {
  S19Error error = S19Error::None;
  std::size_t line = 0;  // 1-based among the non-empty lines; 0 when no line is at fault
  explicit operator bool() const { return error == S19Error::None; }
};

// The complete lines of an image: split at CR or LF, empty lines dropped, a last line without a
// line break left out. Nothing when the image holds a byte other than letters, digits, CR, LF.
std::optional<std::vector<std::string_view>> SplitBinaryIntoLines(std::span<const unsigned char> image);

// Parses a whole image into `blocks` (cleared first). S0 opens a block, S1 adds to it, S9
// appends it to `blocks`; records after the last S9 are left out. On failure `blocks` holds
// what was committed before the faulty line.
S19ParseResult ParseS19Image(std::span<const unsigned char> image, std::vector<S19Block>& blocks);

// The byte at `address`: the first data record, in block and record order, that covers it.
std::optional<std::uint8_t> EepromByteAt(const std::vector<S19Block>& blocks, std::uint32_t address);

// The image size the task reports: the data bytes of every record.
std::size_t EepromDataSize(const std::vector<S19Block>& blocks);

}  // namespace zentrova::fwupdate::backend
