#include "core/ResourceImageProvider.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

#include "core/VersionStrings.h"
#include "platform/Bundle.h"

namespace zentrova::fwupdate {

namespace {

// All markers live in one text and are cut out by position and length.
constexpr std::string_view kMarkerText =
    "TableHub:-VideoBuild:-Tamrel_BLE:-Tamrel_EEPROM:-TVHub:-Audio:-MicPod:-Splitter:-TX_USBH:"
    "RX_USBH:";

struct SummaryEntry {
  std::string_view key;
  std::size_t markerLength;
};

constexpr std::array<SummaryEntry, 10> kSummaryEntries{{
    {"tablehub", 10},
    {"video", 12},
    {"videoble", 12},
    {"eeprom", 15},
    {"tvhub", 7},
    {"tvhubble", 7},
    {"micpod", 8},
    {"splitter", 10},
    {"tablehub_valens", 8},
    {"tvhub_valens", 8},
}};

// The first eight entries must all be found; the two valens entries may be empty.
constexpr std::size_t kMandatoryEntries = 8;
constexpr std::size_t kMaxVersionLength = 16;

constexpr std::size_t MarkerLengthSum() {
  std::size_t sum = 0;
  for (const auto& entry : kSummaryEntries) sum += entry.markerLength;
  return sum;
}
static_assert(MarkerLengthSum() == kMarkerText.size());

// The version that follows the first occurrence of `marker`: digits kept, "." and "_" as ".",
// other bytes skipped, ended by LF, CR or "B"; empty when missing or 16 characters long.
std::string ExtractVersion(const std::vector<unsigned char>& bytes, std::string_view marker) {
  const auto found = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end(),
                                 [](unsigned char b, char m) { return b == static_cast<unsigned char>(m); });
  if (found == bytes.end()) return {};
  std::string version;
  for (auto it = found + static_cast<std::ptrdiff_t>(marker.size()); it != bytes.end(); ++it) {
    const unsigned char byte = *it;
    if (byte == '\n' || byte == '\r' || byte == 'B') break;
    if (byte == '.' || byte == '_') {
      version.push_back('.');
    } else if (byte >= '0' && byte <= '9') {
      version.push_back(static_cast<char>(byte));
    }
    if (version.size() >= kMaxVersionLength) return {};
  }
  return version;
}

std::optional<std::vector<unsigned char>> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  // Sized once from the file: growing the buffer while reading would hold up to three times
  // the image for a moment.
  const std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  std::vector<unsigned char> data(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(data.data()), size)) return std::nullopt;
  return data;
}

}  // namespace

ResourceImageProvider::ResourceImageProvider(const std::string& name) : name_(name) {}

bool ResourceImageProvider::Open() {
  const std::optional<std::string> path = platform::Bundle::Main().PathForResource(name_, "bin");
  if (!path) return false;
  std::optional<std::vector<unsigned char>> data = ReadWholeFile(*path);
  if (!data || data->empty()) return false;
  data_ = std::move(*data);
  size_ = data_.size();
  path_ = *path;
  return true;
}

void ResourceImageProvider::Close() {
  data_ = {};
  size_ = 0;
}

bool ResourceImageProvider::IsOpen() { return !data_.empty(); }

std::string ResourceImageProvider::GetSourceType() const { return "embedded image"; }

std::string ResourceImageProvider::GetSourceName() const { return name_; }

std::vector<unsigned char> ResourceImageProvider::GetContents() const {
  if (data_.empty()) return {};
  return data_;
}

bool ResourceImageProvider::GetContents(std::vector<unsigned char>& bytes) const {
  if (data_.empty()) return true;
  try {
    bytes.resize(size_);
    std::copy_n(data_.begin(), size_, bytes.begin());
  } catch (const std::exception&) {
    bytes.clear();
    return false;
  }
  return true;
}

std::string ResourceImageProvider::GetImageVersion(std::vector<unsigned char> bytes) const {
  std::string summary;
  std::size_t markerStart = 0;
  for (std::size_t i = 0; i < kSummaryEntries.size(); ++i) {
    const SummaryEntry& entry = kSummaryEntries[i];
    std::string version = ExtractVersion(bytes, kMarkerText.substr(markerStart, entry.markerLength));
    markerStart += entry.markerLength;
    if (i < kMandatoryEntries && version.empty()) return {};
    if (entry.key == "videoble") util::ConvertToMajorBuildVersionString(version);
    summary.append(entry.key);
    summary += version;
    summary += '>';
  }
  return summary;
}

bool ResourceImageProvider::WriteTo(std::string path) const {
  if (data_.empty()) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(data_.data()), static_cast<std::streamsize>(size_));
  out.close();
  return !out.fail();
}

}  // namespace zentrova::fwupdate
