#include "tools/samples/SampleImages.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "core/ImageManifest.h"

namespace zentrova::tools {

namespace {

// Filler that looks like firmware and never repeats a marker (xorshift, fixed seed).
class Filler {
 public:
  // The seed must not be 0: xorshift maps 0 to 0, and every byte would then be 0.
  explicit Filler(std::uint32_t seed) : state_(seed) {}
  std::uint8_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<std::uint8_t>(state_ >> 24);
  }

 private:
  std::uint32_t state_;
};

// Overwrites in place and never grows `bytes`, so the caller must make sure that offset plus text
// length fits.
void Put(std::vector<std::uint8_t>& bytes, std::size_t offset, const std::string& text) {
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Formats one S-record. The count covers two address bytes, the data and the checksum, hence the
// 3, and it must fit one byte, so data may be at most 252 bytes. The checksum is the inverted low
// byte of the sum of count, address and data: type 9 with address 0 and no data sums to 3 and
// gives S9030000FC.
std::string Record(char type, std::uint16_t address, const std::vector<std::uint8_t>& data) {
  const std::uint8_t count = static_cast<std::uint8_t>(data.size() + 3);
  unsigned sum = count + (address >> 8) + (address & 0xFF);
  char part[16];
  std::snprintf(part, sizeof part, "S%c%02X%04X", type, count, address);
  std::string line = part;
  for (std::uint8_t byte : data) {
    std::snprintf(part, sizeof part, "%02X", byte);
    line += part;
    sum += byte;
  }
  std::snprintf(part, sizeof part, "%02X", static_cast<unsigned>(~sum & 0xFF));
  return line + part + "\n";
}

}  // namespace

// Needs exactly `count` numbers: with count 2, "1.5" passes, while "1." and "1.5.2" fail. After a
// failure `numbers` may hold the leading ones already read.
bool ParseVersionNumbers(const std::string& text, std::size_t count, unsigned max,
                         std::vector<unsigned>& numbers) {
  numbers.clear();
  std::size_t i = 0;
  while (numbers.size() < count) {
    if (!numbers.empty()) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    unsigned long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + static_cast<unsigned long>(text[i++] - '0');
      // Checked after each digit, so a long run of digits is refused before the value can
      // overflow.
      if (value > max) return false;
    }
    numbers.push_back(static_cast<unsigned>(value));
  }
  return i == text.size();
}

std::vector<std::uint8_t> MakeVideoImage(const SampleSettings& settings) {
  const std::string signature = "AIT842";
  const std::string marker = "VERSIONMAGIC<" + settings.videoVersion + ">";
  const std::size_t markerAt = 0x40;
  // With the default version the marker is 21 bytes, so the smallest size is 64 + 21 = 85.
  if (settings.videoSize < markerAt + marker.size()) return {};
  std::vector<std::uint8_t> image(settings.videoSize);
  Filler filler(0x2A1F0881);
  for (auto& byte : image) byte = filler.Next();
  Put(image, 0, signature);
  Put(image, markerAt, marker);
  return image;
}

std::vector<std::uint8_t> MakeEepromImage(const SampleSettings& settings) {
  std::vector<unsigned> version;
  if (!ParseVersionNumbers(settings.eepromVersion, 2, 0xFF, version)) return {};
  // The lower bound makes offset 0x121 exist; the upper one keeps every record address within 16
  // bits, the last being 0xFFF0.
  if (settings.eepromSize < 0x122 || settings.eepromSize > 0x10000) return {};
  std::vector<std::uint8_t> contents(settings.eepromSize);
  for (std::size_t a = 0; a < contents.size(); ++a) {
    contents[a] = static_cast<std::uint8_t>((a * 37 + 11) & 0xFF);
  }
  contents[0x0000] = 0xAA;
  contents[0x0001] = 0x55;
  contents[0x000F] = static_cast<std::uint8_t>(version[1]);
  contents[0x0010] = static_cast<std::uint8_t>(version[0]);
  contents[0x0121] = 0xBB;  // Zentrova

  const std::string header = "CORSO EEPROM " + settings.eepromVersion;
  std::string text = Record('0', 0, std::vector<std::uint8_t>(header.begin(), header.end()));
  // The last record may be short: a size of 0x122 gives 18 full records and one of 2 bytes.
  for (std::size_t start = 0; start < contents.size(); start += 16) {
    const std::size_t end = std::min(contents.size(), start + 16);
    text += Record('1', static_cast<std::uint16_t>(start),
                   std::vector<std::uint8_t>(contents.begin() + static_cast<std::ptrdiff_t>(start),
                                             contents.begin() + static_cast<std::ptrdiff_t>(end)));
  }
  text += Record('9', 0, {});
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::vector<std::uint8_t> MakeBleImage(const SampleSettings& settings) {
  std::vector<unsigned> version;
  if (!ParseVersionNumbers(settings.bleVersion, 2, 0xFF, version)) return {};
  const std::string marker = "VERSIONMAGIC<" + settings.bleVersion + ">";
  const std::size_t markerAt = 0x20;
  if (settings.blePayloadSize < markerAt + marker.size()) return {};
  std::vector<std::uint8_t> image(16 + settings.blePayloadSize);
  Filler filler(0x0B1E0881);
  // Filler starts after the header, so header bytes not set below stay 0.
  for (std::size_t i = 16; i < image.size(); ++i) image[i] = filler.Next();
  Put(image, 0, "CORSOBLE");
  image[8] = static_cast<std::uint8_t>(version[0]);
  image[12] = static_cast<std::uint8_t>(version[1]);
  Put(image, 16 + markerAt, marker);
  return image;
}

std::string MakeSampleScenario() {
  using nlohmann::ordered_json;
  // nlohmann reads a braced list of string-led pairs as an object and other lists as an array,
  // which makes "devices" an array. An empty list needs the explicit array(). The ordered type
  // keeps the keys in the order written here.
  ordered_json scenario = {
      {"timeScale", 0.1},
      {"powerSources", ordered_json::array()},
      {"devices",
       {
           {{"id", "tablehub"},
            {"kind", "hub"},
            {"productId", "0x088B"},
            {"productName", "Corso Table Hub"},
            {"serial", "ZTH0000001"}},
           {{"id", "micpod"},
            {"kind", "device"},
            {"parent", "tablehub"},
            {"productId", "0x0886"},
            {"productName", "Corso Mic Pod"},
            {"serial", "ZMP0000001"}},
           {{"id", "cam"},
            {"kind", "camera"},
            {"productId", "0x0881"},
            {"serial", "ZC08810001"},
            {"productName", "Zentrova Corso"},
            {"bcdDevice", "0x0100"},
            {"video", "2.2.100"},
            {"ble", "3.7"},
            {"eeprom", {{"version", "1.4"}, {"brand", "zentrova"}}}},
       }},
  };
  return scenario.dump(2) + "\n";
}

std::string MakeManifest(
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& images) {
  std::string manifest;
  for (const auto& [name, bytes] : images) manifest += fwupdate::ImageManifest::Line(name, bytes);
  return manifest;
}

namespace {

// The sample image of each camera task.
constexpr SampleImage kSampleImages[] = {
    {"video", "video", MakeVideoImage},
    {"eeprom", "eeprom", MakeEepromImage},
    {"videoble", "ble", MakeBleImage},
};

}  // namespace

const SampleImage* SampleImageOf(const std::string& taskId) {
  for (const SampleImage& sample : kSampleImages) {
    if (taskId == sample.taskId) return &sample;
  }
  return nullptr;
}

std::vector<std::string> SampleImageNames() {
  std::vector<std::string> names;
  for (const SampleImage& sample : kSampleImages) names.emplace_back(sample.only);
  return names;
}

}  // namespace zentrova::tools
