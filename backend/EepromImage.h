#pragma once
// The EEPROM image: Motorola S-record text with 16-bit addresses (S0 header, S1 data, S9 end),
// parsed into blocks and merged into the byte map the EEPROM task checks and writes.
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
std::optional<std::vector<std::string_view>> SplitBinaryIntoLines(
    std::span<const unsigned char> image);

// Parses a whole image into `blocks` (cleared first). S0 opens a block, S1 adds to it, S9
// appends it to `blocks`; records after the last S9 are left out. On failure `blocks` holds
// what was committed before the faulty line.
S19ParseResult ParseS19Image(std::span<const unsigned char> image, std::vector<S19Block>& blocks);

// The image size the task reports: the data bytes of every record.
std::size_t EepromDataSize(const std::vector<S19Block>& blocks);

// One EEPROM byte of an image.
struct EepromByte {
  std::uint16_t address = 0;
  std::uint8_t value = 0;
  friend bool operator==(const EepromByte&, const EepromByte&) = default;
};

enum class EepromMapError {
  None,
  PastEnd,   // a record's bytes run past 0xFFFF
  Conflict,  // two records give one address different values
};

struct EepromMapResult {
  EepromMapError error = EepromMapError::None;
  // PastEnd: the record's start and length; Conflict: the address, with `length` 0.
  std::uint32_t address = 0;
  std::size_t length = 0;
  explicit operator bool() const { return error == EepromMapError::None; }
};

// What an image puts into the EEPROM: the bytes of every data record merged into one map, each
// address once, in address order. This is what is checked and what is written.
class EepromMap {
 public:
  // Fails, leaving the map empty, when a record runs past 0xFFFF (it would wrap to 0x0000) or
  // two records disagree on an address; records that repeat a byte with its value merge.
  EepromMapResult Merge(const std::vector<S19Block>& blocks);

  std::optional<std::uint8_t> At(std::uint16_t address) const;
  const std::vector<EepromByte>& Bytes() const { return bytes_; }
  void Clear() { bytes_.clear(); }

 private:
  std::vector<EepromByte> bytes_;
};

}  // namespace zentrova::fwupdate::backend
