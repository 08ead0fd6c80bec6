#pragma once
// The sample firmware images and scenario that ship in resources/, made from a few settings.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::tools {

struct SampleSettings {
  std::size_t videoSize = 64 * 1024;  // bytes of VIDEO.bin
  std::string videoVersion = "2.3.159";
  std::string eepromVersion = "1.5";  // major.minor
  std::size_t eepromSize = 0x200;     // bytes the S-records cover
  std::string bleVersion = "3.8";     // major.minor, each 0-255
  std::size_t blePayloadSize = 4096;  // bytes after the 16-byte header
};

// Main video firmware: "AIT842", a "VERSIONMAGIC<version>" marker, filler up to the size.
// Empty when the size cannot hold the signature and the marker.
std::vector<std::uint8_t> MakeVideoImage(const SampleSettings& settings);
// EEPROM image as S19 text: an S0 header, S1 records of 16 bytes, S9; 0xAA 0x55 at 0, the
// version at 0x10 (major) and 0x0F (minor), the Zentrova brand byte at 0x0121.
std::vector<std::uint8_t> MakeEepromImage(const SampleSettings& settings);
// BLE firmware: 16-byte header (major at byte 8, minor at byte 12), then a payload that carries
// "VERSIONMAGIC<major.minor>" so the camera reports what it was sent.
std::vector<std::uint8_t> MakeBleImage(const SampleSettings& settings);
// The sample image of a camera task: the task's id, the name --only knows it by, and its maker.
struct SampleImage {
  const char* taskId;
  const char* only;
  std::vector<std::uint8_t> (*make)(const SampleSettings&);
};
// One for each camera task; nothing for an id without a sample.
const SampleImage* SampleImageOf(const std::string& taskId);
// Every sample image's --only name.
std::vector<std::string> SampleImageNames();

// The sample scenario: a camera with older firmware than the images, beside a table hub with a
// mic pod, at a tenth of the real waits.
std::string MakeSampleScenario();
// The bundle's SHA256SUMS vouching for these images (file name, bytes), in the order given.
std::string MakeManifest(
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& images);

// "a.b" / "a.b.c" with every number in 0..max; false for anything else.
bool ParseVersionNumbers(const std::string& text, std::size_t count, unsigned max,
                         std::vector<unsigned>& numbers);

}  // namespace zentrova::tools
