/*
 * Builds fixed test images: two as raw bytes with the version inside a text marker, the third as
 * S-record text made from address and data records.
 */
#include "tests/backend/support/TaskImages.h"

namespace zentrova::fwupdate::backend::testing {

std::vector<unsigned char> VideoImage(std::size_t size, const std::string& version) {
  std::string text = "AIT842VERSIONMAGIC<" + version + ">";
  std::vector<unsigned char> image(text.begin(), text.end());
  // Starts at the end of the text, so a smaller size returns the whole 27-byte default text, not a
  // cut one.
  for (std::size_t i = image.size(); i < size; ++i)
    image.push_back(static_cast<unsigned char>(0x40 + i % 50));
  return image;
}

std::vector<unsigned char> BleImage(std::size_t payload, unsigned char major, unsigned char minor) {
  std::vector<unsigned char> image(16, 0xEE);
  image[8] = major;
  image[12] = minor;
  const std::string marker =
      "VERSIONMAGIC<" + std::to_string(major) + "." + std::to_string(minor) + ">";
  // A payload of 10 holds only the marker's first 10 characters; above 17, filler follows a 3.8
  // marker.
  for (std::size_t i = 0; i < payload; ++i) {
    image.push_back(i < marker.size() ? static_cast<unsigned char>(marker[i])
                                      : static_cast<unsigned char>(0x30 + i % 40));
  }
  return image;
}

// Addresses 0x0018 to 0x00A7 have no record, which leaves a gap in the image.
std::vector<S1> EepromImageRecords() {
  return {{0x0000,
           {0xAA, 0x55, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
            0x0E, 0x05}},
          {0x0010, {0x01, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}},
          {0x00A8, {0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF}}};
}

std::string EepromImage() { return Block(EepromImageRecords()); }

}  // namespace zentrova::fwupdate::backend::testing
