#include "backend/EepromImage.h"

#include <algorithm>
#include <utility>

namespace zentrova::fwupdate::backend {

namespace {

bool IsLetterOrDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads two characters without a bounds check, so the caller must ensure that `at + 1` lies inside
// `text`. `value` is written only when both digits are valid.
bool HexByte(std::string_view text, std::size_t at, std::uint8_t& value) {
  const int high = HexValue(text[at]);
  const int low = HexValue(text[at + 1]);
  if (high < 0 || low < 0) return false;
  value = static_cast<std::uint8_t>(high << 4 | low);
  return true;
}

struct ParsedRecord {
  char type = 0;
  std::uint16_t address = 0;
  std::vector<std::uint8_t> data;
};

// "S" type count(2) address(4) data(2 each) checksum(2); the count covers address, data and
// checksum bytes.
S19Error ParseS19(std::string_view line, ParsedRecord& record) {
  constexpr std::size_t kAddressEnd = 8;
  if (line.size() < kAddressEnd || line[0] != 'S' || line[1] < '0' || line[1] > '9') {
    return S19Error::Malformed;
  }
  std::uint8_t count = 0;
  std::uint8_t addressHigh = 0;
  std::uint8_t addressLow = 0;
  if (!HexByte(line, 2, count) || !HexByte(line, 4, addressHigh) || !HexByte(line, 6, addressLow)) {
    return S19Error::BadHexDigit;
  }
  // At least the two address bytes and the checksum byte.
  const std::size_t rest = line.size() - kAddressEnd;
  if (count < 3 || rest != static_cast<std::size_t>(count) * 2 - 4) return S19Error::BadLength;

  const std::size_t dataBytes = count - 3u;
  record.data.resize(dataBytes);
  unsigned sum = count + addressHigh + addressLow;
  for (std::size_t i = 0; i < dataBytes; ++i) {
    if (!HexByte(line, kAddressEnd + 2 * i, record.data[i])) return S19Error::BadHexDigit;
    sum += record.data[i];
  }
  std::uint8_t checksum = 0;
  if (!HexByte(line, line.size() - 2, checksum)) return S19Error::BadHexDigit;
  if (static_cast<std::uint8_t>(~sum) != checksum) return S19Error::BadChecksum;

  record.type = line[1];
  if (record.type != '0' && record.type != '1' && record.type != '9')
    return S19Error::UnsupportedType;
  record.address = static_cast<std::uint16_t>(addressHigh << 8 | addressLow);
  return S19Error::None;
}

}  // namespace

std::optional<std::vector<std::string_view>> SplitBinaryIntoLines(
    std::span<const unsigned char> image) {
  std::vector<std::string_view> lines;
  const char* text = reinterpret_cast<const char*>(image.data());
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < image.size(); ++i) {
    const unsigned char c = image[i];
    if (c == '\r' || c == '\n') {
      if (i > lineStart) lines.emplace_back(text + lineStart, i - lineStart);
      lineStart = i + 1;
    } else if (!IsLetterOrDigit(c)) {
      return std::nullopt;
    }
  }
  return lines;
}

S19ParseResult ParseS19Image(std::span<const unsigned char> image, std::vector<S19Block>& blocks) {
  blocks.clear();
  const auto lines = SplitBinaryIntoLines(image);
  if (!lines) return {S19Error::BadCharacter, 0};

  S19Block current;
  ParsedRecord record;
  for (std::size_t i = 0; i < lines->size(); ++i) {
    const S19Error error = ParseS19((*lines)[i], record);
    if (error != S19Error::None) return {error, i + 1};
    switch (record.type) {
      case '0': current = S19Block{record.address, std::move(record.data), {}}; break;
      case '1': current.records.push_back({record.address, std::move(record.data)}); break;
      default:  // '9'
        blocks.push_back(std::move(current));
        current = S19Block{};
        break;
    }
    record.data.clear();
  }
  return {};
}

// Repeated addresses count each time: two identical 16-byte records give 32 here, but 16 entries
// in EepromMap.
std::size_t EepromDataSize(const std::vector<S19Block>& blocks) {
  std::size_t size = 0;
  for (const S19Block& block : blocks) {
    for (const S19Record& record : block.records) size += record.data.size();
  }
  return size;
}

EepromMapResult EepromMap::Merge(const std::vector<S19Block>& blocks) {
  constexpr std::uint32_t kAddressSpace = 0x10000;
  constexpr int kUnset = -1;
  bytes_.clear();
  // One slot per address: 64 Ki ints, and the merge is linear in the image.
  std::vector<int> slots(kAddressSpace, kUnset);
  std::size_t used = 0;
  for (const S19Block& block : blocks) {
    for (const S19Record& record : block.records) {
      // The sum is wider than 16 bits and cannot wrap: two bytes at 0xFFFE reach exactly 0x10000
      // and fit, two at 0xFFFF do not.
      if (record.start + record.data.size() > kAddressSpace) {
        return {EepromMapError::PastEnd, record.start, record.data.size()};
      }
      for (std::size_t i = 0; i < record.data.size(); ++i) {
        int& slot = slots[record.start + i];
        if (slot == kUnset) {
          slot = record.data[i];
          ++used;
        } else if (slot != record.data[i]) {
          return {EepromMapError::Conflict, static_cast<std::uint32_t>(record.start + i), 0};
        }
      }
    }
  }
  // The map is filled only after every record has passed, which is why a failed merge leaves it
  // empty.
  bytes_.reserve(used);
  // Ascending order is what the binary search in At needs. The counter is 32 bits wide because a
  // 16-bit one would wrap before reaching 0x10000.
  for (std::uint32_t address = 0; address < kAddressSpace; ++address) {
    if (slots[address] != kUnset) {
      bytes_.push_back(
          {static_cast<std::uint16_t>(address), static_cast<std::uint8_t>(slots[address])});
    }
  }
  return {};
}

std::optional<std::uint8_t> EepromMap::At(std::uint16_t address) const {
  const auto found = std::lower_bound(
      bytes_.begin(), bytes_.end(), address,
      [](const EepromByte& byte, std::uint16_t wanted) { return byte.address < wanted; });
  // lower_bound yields the first entry not below `address`, which may be a later one, so the
  // address is compared again.
  if (found == bytes_.end() || found->address != address) return std::nullopt;
  return found->value;
}

}  // namespace zentrova::fwupdate::backend
