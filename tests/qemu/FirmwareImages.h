#pragma once
// What the bundle's firmware images should leave on a camera, read here independently of the
// updater's own readers: versions, the bytes the download channel carries, the EEPROM contents.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::tests {

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);

// The text between "VERSIONMAGIC<" and ">" of a main firmware image.
std::optional<std::string> VideoImageVersion(const std::vector<std::uint8_t>& image);
// "major.minor" from header bytes 8 and 12 of a BLE image.
std::optional<std::string> BleImageVersion(const std::vector<std::uint8_t>& image);
// The payload as the camera receives it: from offset 16, zero-padded to whole 32-byte pieces.
std::vector<std::uint8_t> BleDownload(const std::vector<std::uint8_t>& image);
// "major.minor" from EEPROM bytes 0x10 and 0x0F.
std::optional<std::string> EepromVersion(const std::map<std::uint16_t, std::uint8_t>& bytes);

// Address -> byte of the S1 records of every block closed by an S9, first record winning.
// nullopt when a record is malformed or its checksum is wrong.
std::optional<std::map<std::uint16_t, std::uint8_t>> ParseS19(const std::string& text);

std::string Sha256Hex(const std::vector<std::uint8_t>& data);

}  // namespace zentrova::tests
