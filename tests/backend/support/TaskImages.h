#pragma once
// Images the three camera tasks accept, built for the tests.
#include <cstddef>
#include <string>
#include <vector>

#include "tests/backend/S19Text.h"

namespace zentrova::fwupdate::backend::testing {

// A main firmware image of `size` bytes (at least 27): signature, version marker, filler.
std::vector<unsigned char> VideoImage(std::size_t size, const std::string& version = "2.3.159");

// A second-MCU image: the 16-byte header with the version at bytes 8 and 12, then a payload of
// `payload` bytes that starts with the version marker the camera reads (when it fits).
std::vector<unsigned char> BleImage(std::size_t payload, unsigned char major = 3,
                                    unsigned char minor = 8);

// The records of an EEPROM image: sixteen bytes at 0x0000 (signature, version 1.5 at 0x10/0x0F
// across the two records) and eight at 0x00A8, kEepromImageDataBytes data bytes in all.
std::vector<S1> EepromImageRecords();
inline constexpr std::size_t kEepromImageDataBytes = 32;
// Those records as one S-record block.
std::string EepromImage();

}  // namespace zentrova::fwupdate::backend::testing
