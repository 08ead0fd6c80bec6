/*
 * Reads versions, payloads and EEPROM contents straight from image bytes, so that tests can work
 * out what a camera should hold. The readers share no state, and those that return an optional
 * give nullopt for input they cannot read. EepromVersion takes the map that ParseS19 produces.
 */
#include "tests/qemu/FirmwareImages.h"

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace zentrova::tests {

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  // A file that cannot be opened yields an empty vector, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::optional<std::string> VideoImageVersion(const std::vector<std::uint8_t>& image) {
  static const std::string kMarker = "VERSIONMAGIC<";
  auto at = std::search(image.begin(), image.end(), kMarker.begin(), kMarker.end());
  if (at == image.end()) return std::nullopt;
  auto begin = at + static_cast<std::ptrdiff_t>(kMarker.size());
  auto end = std::find(begin, image.end(), '>');
  if (end == image.end()) return std::nullopt;
  return std::string(begin, end);
}

std::optional<std::string> BleImageVersion(const std::vector<std::uint8_t>& image) {
  if (image.size() < 16) return std::nullopt;
  return std::to_string(image[8]) + "." + std::to_string(image[12]);
}

std::vector<std::uint8_t> BleDownload(const std::vector<std::uint8_t>& image) {
  // The first 16 bytes are the header and are not sent, so an image with nothing after them gives
  // no payload. An image of 50 bytes leaves 34, padded to 64.
  if (image.size() <= 16) return {};
  std::vector<std::uint8_t> payload(image.begin() + 16, image.end());
  payload.resize((payload.size() + 31) / 32 * 32, 0);
  return payload;
}

std::optional<std::string> EepromVersion(const std::map<std::uint16_t, std::uint8_t>& bytes) {
  auto major = bytes.find(0x10);
  auto minor = bytes.find(0x0F);
  if (major == bytes.end() || minor == bytes.end()) return std::nullopt;
  return std::to_string(major->second) + "." + std::to_string(minor->second);
}

std::optional<std::map<std::uint16_t, std::uint8_t>> ParseS19(const std::string& text) {
  std::map<std::uint16_t, std::uint8_t> committed;
  // Holds the records since the last S0 or S9. Data that no S9 follows is dropped at the end.
  std::map<std::uint16_t, std::uint8_t> block;
  std::istringstream lines(text);
  std::string line;
  auto hexByte = [](const std::string& s, std::size_t at) -> int {
    if (at + 2 > s.size()) return -1;
    try {
      std::size_t used = 0;
      int v = std::stoi(s.substr(at, 2), &used, 16);
      return used == 2 ? v : -1;
    } catch (...) {
      return -1;
    }
  };
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.size() < 4 || line[0] != 'S') return std::nullopt;
    const int count = hexByte(line, 2);
    // The count covers two address bytes, the data and the checksum, so three is the minimum, and
    // the line length must match it exactly.
    if (count < 3 || line.size() != 4 + static_cast<std::size_t>(count) * 2) return std::nullopt;
    std::vector<int> bytes;
    int sum = 0;
    for (int i = 0; i < count; ++i) {
      int b = hexByte(line, 4 + static_cast<std::size_t>(i) * 2);
      if (b < 0) return std::nullopt;
      bytes.push_back(b);
    }
    sum = count;
    for (int i = 0; i + 1 < count; ++i) sum += bytes[static_cast<std::size_t>(i)];
    // The checksum is the inverted low byte of the sum of count, address and data. For
    // S104001005E6 the sum is 0x04 + 0x00 + 0x10 + 0x05 = 0x19, and inverted that is 0xE6.
    if (((~sum) & 0xFF) != bytes.back()) return std::nullopt;
    const auto address = static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
    switch (line[1]) {
      case '0': block.clear(); break;
      case '1':
        // Skips the two address bytes and stops before the checksum. `emplace` leaves an address
        // alone if the block already has it, so the first record wins.
        for (int i = 2; i + 1 < count; ++i) {
          block.emplace(static_cast<std::uint16_t>(address + i - 2),
                        static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]));
        }
        break;
      case '9':
        committed.insert(block.begin(), block.end());  // earlier blocks win
        block.clear();
        break;
      default: return std::nullopt;
    }
  }
  return committed;
}

std::string Sha256Hex(const std::vector<std::uint8_t>& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  static const char* kHex = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0F]);
  }
  return hex;
}

}  // namespace zentrova::tests
