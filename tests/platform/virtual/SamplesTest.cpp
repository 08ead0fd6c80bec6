// The sample images and scenario: their formats, that resources/ holds what the maker makes, and
// that the sample camera takes the sample images and comes back with their versions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "platform/virtual/Scenario.h"
#include "platform/virtual/VirtualBus.h"
#include "platform/virtual/VirtualCamera.h"
#include "tests/platform/virtual/CameraRequests.h"
#include "tools/samples/SampleImages.h"

namespace zentrova::platform::virtualbus {
namespace {

using namespace cameratest;
using tools::SampleSettings;

// The environment variable wins over the folder fixed at build time. A file that cannot be opened
// gives an empty vector, so the comparison or assertion that follows is what fails.
std::vector<std::uint8_t> Resource(const std::string& name) {
  const char* dir = std::getenv("ZOVA_BUNDLE_DIR");
  std::ifstream in(std::string(dir ? dir : ZOVA_BUILD_BUNDLE_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::size_t Count(const std::vector<std::uint8_t>& bytes, const std::string& text) {
  std::size_t n = 0;
  // Moves on by one byte after a hit, so overlapping occurrences count too.
  for (auto at = bytes.begin();
       (at = std::search(at, bytes.end(), text.begin(), text.end())) != bytes.end(); ++at) {
    ++n;
  }
  return n;
}

int Hex(const std::string& text, std::size_t at, std::size_t digits) {
  return std::stoi(text.substr(at, digits), nullptr, 16);
}

// An S19 reading of its own: every record checked, the data records as address -> byte.
struct S19 {
  bool ok = true;
  std::string why;
  std::vector<char> types;
  // Ordered by address, so rbegin() is the highest one. An address that occurs in two records is
  // held once, with the later value.
  std::map<std::uint16_t, std::uint8_t> bytes;
};

// Returns at the first bad record with `ok` false and the reason in `why`; the types and bytes
// gathered so far are dropped.
S19 ReadS19(const std::vector<std::uint8_t>& image) {
  S19 s;
  const std::string text(image.begin(), image.end());
  // With a final line break guaranteed, find() below succeeds for each line and `start` ends
  // exactly at text.size().
  if (text.empty() || text.back() != '\n') return {false, "no final line break", {}, {}};
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    for (char c : line) {
      // Also refuses a carriage return or a space, which the length checks alone could let
      // through.
      if (!std::isalnum(static_cast<unsigned char>(c))) return {false, "character " + line, {}, {}};
    }
    // Ten characters are the least a record can have: 'S', the type, two count digits, four
    // address digits and two checksum digits. An empty line fails here too.
    if (line.size() < 10 || line[0] != 'S') return {false, "short " + line, {}, {}};
    const int count = Hex(line, 2, 2);
    // The count covers the bytes after it, two digits each. Together with the minimum length this
    // makes count at least 3, so `count - 3` below cannot go negative.
    if (line.size() != 4 + 2u * count) return {false, "count " + line, {}, {}};
    int sum = 0;  // address, data and the checksum byte itself
    for (int i = 0; i < count; ++i) sum += Hex(line, 4 + 2 * i, 2);
    const int checksum = Hex(line, 2 + 2 * count, 2);
    // The checksum is the complement of the low byte of count, address and data added up. `sum`
    // already includes the checksum, so it is taken out again. For S9030000FC the sum without it
    // is 3, and ~3 & 0xFF is 0xFC.
    if (((~(count + sum - checksum)) & 0xFF) != checksum)
      return {false, "checksum " + line, {}, {}};
    s.types.push_back(line[1]);
    // Of the count, two bytes are address and one is checksum, so a record with count 5 at 0x0010
    // fills 0x0010 and 0x0011. Other record types are listed in `types` but add no bytes.
    if (line[1] == '1') {
      const std::uint16_t address = static_cast<std::uint16_t>(Hex(line, 4, 4));
      for (int i = 0; i < count - 3; ++i) {
        s.bytes[static_cast<std::uint16_t>(address + i)] =
            static_cast<std::uint8_t>(Hex(line, 8 + 2 * i, 2));
      }
    }
  }
  return s;
}

TEST(SampleImages, VideoImageHasSignatureMarkerAndSize) {
  struct Case {
    std::size_t size;
    std::string version;
  };
  const std::vector<Case> cases = {
      {64 * 1024, "2.3.159"}, {1000, "9.8.7"}, {1 << 20, "2.4.0"}, {16 << 20, "2.4.1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    SampleSettings settings;
    settings.videoSize = c.size;
    settings.videoVersion = c.version;
    const auto image = tools::MakeVideoImage(settings);
    // Must hold before the first six bytes are taken below, which an empty image does not have.
    ASSERT_EQ(image.size(), c.size);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 6), "AIT842");
    // A version lookup stops at the first marker, so a second one would go unnoticed by the next
    // check.
    EXPECT_EQ(Count(image, "VERSIONMAGIC<"), 1u);
    EXPECT_EQ(FindVersionMarker(image), c.version);
  }
  SampleSettings tiny;
  // The signature takes 6 bytes and "VERSIONMAGIC<" 13, which leaves one byte of 20 for the
  // version and the closing bracket.
  tiny.videoSize = 20;
  EXPECT_TRUE(tools::MakeVideoImage(tiny).empty()) << "no room for the marker";
}

TEST(SampleImages, EepromImageIsValidS19WithSignatureVersionAndBrand) {
  // Both sizes reach past 0x0121, the highest address looked up below. Version 2.10 shows that the
  // minor number is stored as the value 10, not as a digit.
  for (const auto& [version, size] :
       std::vector<std::pair<std::string, std::size_t>>{{"1.5", 0x200}, {"2.10", 0x150}}) {
    SCOPED_TRACE(version);
    SampleSettings settings;
    settings.eepromVersion = version;
    settings.eepromSize = size;
    const S19 s19 = ReadS19(tools::MakeEepromImage(settings));
    ASSERT_TRUE(s19.ok) << s19.why;
    ASSERT_GE(s19.types.size(), 3u);
    EXPECT_EQ(s19.types.front(), '0');
    EXPECT_EQ(s19.types.back(), '9');
    EXPECT_EQ(s19.bytes.size(), size) << "every address once";
    // As many distinct addresses as `size`, the highest being size - 1, means that 0 to size - 1
    // are covered without a gap.
    EXPECT_EQ(s19.bytes.rbegin()->first, size - 1);
    const auto v = ParseBleVersion(version);
    EXPECT_EQ(s19.bytes.at(0x0000), 0xAA);
    EXPECT_EQ(s19.bytes.at(0x0001), 0x55);
    EXPECT_EQ(s19.bytes.at(0x0010), v->major);
    EXPECT_EQ(s19.bytes.at(0x000F), v->minor);
    EXPECT_EQ(s19.bytes.at(0x0121), 0xBB);
  }
}

TEST(SampleImages, BleImageHeaderAndPayloadAgree) {
  SampleSettings settings;
  settings.bleVersion = "4.12";
  settings.blePayloadSize = 100;
  const auto image = tools::MakeBleImage(settings);
  // A 16-byte header plus the 100 payload bytes asked for.
  ASSERT_EQ(image.size(), 116u);
  EXPECT_EQ(image[8], 4);
  EXPECT_EQ(image[12], 12);
  // The camera is sent the bytes after the header alone, so the marker has to be in this part. The
  // header carries the version as numbers at offsets 8 and 12.
  const std::vector<std::uint8_t> payload(image.begin() + 16, image.end());
  EXPECT_EQ(FindVersionMarker(payload), "4.12");
  const std::vector<std::uint8_t> header(image.begin(), image.begin() + 16);
  EXPECT_EQ(Count(header, "VERSIONMAGIC"), 0u);
}

// Compares byte for byte, so a change to the maker or its default settings needs the files in
// resources/ made again.
TEST(SampleResources, CommittedFilesAreWhatTheMakerMakes) {
  const SampleSettings defaults;
  const auto scenario = tools::MakeSampleScenario();
  EXPECT_EQ(Resource("VIDEO.bin"), tools::MakeVideoImage(defaults));
  EXPECT_EQ(Resource("EEPROM.bin"), tools::MakeEepromImage(defaults));
  EXPECT_EQ(Resource("VIDEOBLE.bin"), tools::MakeBleImage(defaults));
  EXPECT_EQ(Resource("virtual-camera.json"),
            std::vector<std::uint8_t>(scenario.begin(), scenario.end()));
}

TEST(SampleResources, SampleCameraRunsOlderFirmwareThanTheImages) {
  const auto text = Resource("virtual-camera.json");
  std::string error;
  const auto scenario = Scenario::Parse(std::string(text.begin(), text.end()), "sample", error);
  ASSERT_TRUE(scenario) << error;
  EXPECT_GT(scenario->timeScale, 0.0);
  EXPECT_LT(scenario->timeScale, 1.0);
  const ScenarioDevice* camera = nullptr;
  // With several cameras in the file the last one is checked.
  for (const auto& device : scenario->devices) {
    if (device.kind == DeviceKind::Camera) camera = &device;
  }
  ASSERT_NE(camera, nullptr);
  EXPECT_FALSE(camera->parent) << "attached directly, so the tasks open it";
  const CameraState& s = camera->camera;
  EXPECT_EQ(s.productId, 0x0881);
  EXPECT_EQ(s.vendorId, ZOVA_VENDOR_ID);
  // Tuples compare number by number, major first, so 2.3.9 counts as older than 2.10.0, which a
  // text comparison would get wrong.
  auto tuple = [](const VideoVersion& v) { return std::tuple(v.major, v.minor, v.build); };
  const auto imageVideo = ParseVideoVersion(*FindVersionMarker(Resource("VIDEO.bin")));
  ASSERT_TRUE(imageVideo);
  EXPECT_LT(tuple(s.video), tuple(*imageVideo));
  const auto ble = Resource("VIDEOBLE.bin");
  EXPECT_LT(std::tuple(s.ble.major, s.ble.minor),
            std::tuple(std::uint16_t{ble[8]}, std::uint16_t{ble[12]}));
  const S19 eeprom = ReadS19(Resource("EEPROM.bin"));
  ASSERT_TRUE(eeprom.ok) << eeprom.why;
  // Major at 0x10 is compared before minor at 0x0F, the same order as for the other two images.
  EXPECT_LT(std::tuple(s.eeprom[0x10], s.eeprom[0x0F]),
            std::tuple(eeprom.bytes.at(0x10), eeprom.bytes.at(0x0F)));
}

TEST(SampleResources, SampleCameraTakesTheSampleImages) {
  const auto text = Resource("virtual-camera.json");
  std::string error;
  auto bus = VirtualBus::FromText(std::string(text.begin(), text.end()), error);
  ASSERT_TRUE(bus) << error;
  auto camera = bus->Camera("cam");
  ASSERT_TRUE(camera);

  // The main firmware, whole, then the BLE payload after its header, then the EEPROM bytes.
  Mmp(*camera, kStartVideo);
  const auto video = Resource("VIDEO.bin");
  // The piece count rounds up: 100 bytes need 4 writes. A smaller result means the camera refused
  // a piece part way.
  EXPECT_EQ(SendPayload(*camera, video), (video.size() + 31) / 32);
  Mmp(*camera, kFinalizeVideo);
  // The first read must already give 0x00, so the sample scenario may not set busy polls for this
  // channel.
  EXPECT_EQ(Status(*camera).bytes, std::vector<std::uint8_t>{0x00});
  ASSERT_EQ(Reboot(*camera), usbresult::kSuccess);

  const auto ble = Resource("VIDEOBLE.bin");
  Mmp(*camera, kStartBle);
  // Skips the 16-byte header, which is not part of the download.
  SendPayload(*camera, std::vector<std::uint8_t>(ble.begin() + 16, ble.end()));
  Mmp(*camera, kFinalizeBle);
  EXPECT_EQ(Status(*camera).bytes, std::vector<std::uint8_t>{0x00});
  ASSERT_EQ(Reboot(*camera), usbresult::kSuccess);

  const S19 eeprom = ReadS19(Resource("EEPROM.bin"));
  for (const auto& [address, value] : eeprom.bytes) {
    // Selector 3 sets the address, low byte first, and selector 4 then writes the value there, so
    // the two must stay paired in this order. Address 0x0121 goes out as 0x21, 0x01.
    Set(*camera, kTestDebug, 3,
        {static_cast<std::uint8_t>(address & 0xFF), static_cast<std::uint8_t>(address >> 8)});
    ASSERT_EQ(Set(*camera, kTestDebug, 4, {value}).result, usbresult::kSuccess) << address;
  }

  // These bytes are written out by hand, so new default versions in the sample images must be
  // carried over here. The EEPROM version is read back with no reboot after the writes.
  EXPECT_EQ(Get(*camera, kGetCur, kDeviceInfo, 1, 4).bytes,
            (std::vector<std::uint8_t>{3, 2, 159, 0}));
  EXPECT_EQ(Get(*camera, kGetCur, kDeviceInfo, 12, 3).bytes, (std::vector<std::uint8_t>{3, 8, 0}));
  EXPECT_EQ(Get(*camera, kGetCur, kDeviceInfo, 3, 2).bytes, (std::vector<std::uint8_t>{5, 1}));
}

}  // namespace
}  // namespace zentrova::platform::virtualbus
