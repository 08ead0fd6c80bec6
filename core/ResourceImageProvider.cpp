#include "core/ResourceImageProvider.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <string_view>

#include "base/Sha256.h"
#include "core/VersionStrings.h"
#include "platform/Bundle.h"
#include "platform/RegularFile.h"

namespace zentrova::fwupdate {

namespace {

// All markers live in one text and are cut out by position and length.
constexpr std::string_view kMarkerText =
    "TableHub:-VideoBuild:-Tamrel_BLE:-Tamrel_EEPROM:-TVHub:-Audio:-MicPod:-Splitter:-TX_USBH:"
    "RX_USBH:";

// Only the length of a marker is stored; its start is the sum of the lengths before it. The
// entries must therefore keep the order of kMarkerText: "eeprom" starts at 10 + 12 + 12 = 34 and
// takes 15 characters, "Tamrel_EEPROM:-".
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
// Catches a marker or a length whose size was changed alone; two entries that are swapped keep the
// sum and get past it.
static_assert(MarkerLengthSum() == kMarkerText.size());

// The version that follows the first occurrence of `marker`: digits kept, "." and "_" as ".",
// other bytes skipped, ended by LF, CR or "B"; empty when missing or 16 characters long.
std::string ExtractVersion(const std::vector<unsigned char>& bytes, std::string_view marker) {
  const auto found =
      std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end(),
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

// A manifest is a few lines per image.
constexpr std::size_t kMaxManifestBytes = 1u << 20;

std::string ManifestPath(const std::string& directory) {
  return directory + "/" + ImageManifest::kFileName;
}

}  // namespace

ResourceImageProvider::ResourceImageProvider(const std::string& name) : name_(name) {}

bool ResourceImageProvider::BundleHasManifest() {
  struct stat status {};
  // lstat does not follow a link, so a dangling one still counts as a manifest.
  return ::lstat(ManifestPath(platform::Bundle::Main().Directory()).c_str(), &status) == 0;
}

bool ResourceImageProvider::Open() {
  openError_.clear();
  if (name_.empty()) return false;
  const std::string directory = platform::Bundle::Main().Directory();
  const std::string path = directory + "/" + FileName();
  platform::RegularFileRead read = platform::ReadRegularFile(path, kMaxImageBytes);
  switch (read.status) {
    case platform::RegularFileRead::Status::Missing:
      // An image the manifest vouches for is one the bundle is meant to have.
      ReadManifest(directory);
      if (voucher_ == Voucher::Listed) {
        openError_ = "Firmware image " + path + " is listed in the bundle's " +
                     ImageManifest::kFileName + " but missing.";
      }
      return false;
    case platform::RegularFileRead::Status::Refused:
      openError_ = "Unable to read firmware image " + path + ": " + read.reason + ".";
      return false;
    case platform::RegularFileRead::Status::Read: break;
  }
  if (read.bytes.empty()) {
    openError_ = "Firmware image " + path + " is empty.";
    return false;
  }
  data_ = std::make_shared<const std::vector<unsigned char>>(std::move(read.bytes));
  path_ = path;
  ReadManifest(directory);
  return true;
}

void ResourceImageProvider::ReadManifest(const std::string& directory) {
  voucher_ = Voucher::NoManifest;
  manifestProblem_.clear();
  platform::RegularFileRead read =
      platform::ReadRegularFile(ManifestPath(directory), kMaxManifestBytes);
  switch (read.status) {
    case platform::RegularFileRead::Status::Missing: return;
    case platform::RegularFileRead::Status::Refused:
      voucher_ = Voucher::Unusable;
      manifestProblem_ = std::string("the bundle's ") + ImageManifest::kFileName +
                         " cannot be read (" + read.reason + ")";
      return;
    case platform::RegularFileRead::Status::Read: break;
  }
  std::string error;
  const std::string_view text(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size());
  const std::optional<ImageManifest> manifest = ImageManifest::Parse(text, error);
  if (!manifest) {
    voucher_ = Voucher::Unusable;
    manifestProblem_ =
        std::string("the bundle's ") + ImageManifest::kFileName + " is malformed (" + error + ")";
    return;
  }
  const ImageManifest::Entry* entry = manifest->Find(FileName());
  if (entry == nullptr) {
    voucher_ = Voucher::NotListed;
    return;
  }
  voucher_ = Voucher::Listed;
  expected_ = *entry;
}

std::string ResourceImageProvider::FileName() const { return name_ + ".bin"; }

void ResourceImageProvider::Close() { data_.reset(); }

bool ResourceImageProvider::IsOpen() { return data_ && !data_->empty(); }

std::string ResourceImageProvider::GetSourceType() const { return "embedded image"; }

std::string ResourceImageProvider::GetSourceName() const { return name_; }

std::vector<unsigned char> ResourceImageProvider::GetContents() const {
  if (!data_) return {};
  return *data_;
}

bool ResourceImageProvider::GetContents(std::vector<unsigned char>& bytes) const {
  if (!data_ || data_->empty()) return true;
  try {
    bytes.assign(data_->begin(), data_->end());
  } catch (const std::exception&) {
    bytes.clear();
    return false;
  }
  return true;
}

std::shared_ptr<const std::vector<unsigned char>> ResourceImageProvider::SharedContents() const {
  if (!data_) return std::make_shared<const std::vector<unsigned char>>();
  return data_;
}

std::string ResourceImageProvider::GetImageVersion(std::vector<unsigned char> bytes) const {
  std::string summary;
  std::size_t markerStart = 0;
  for (std::size_t i = 0; i < kSummaryEntries.size(); ++i) {
    const SummaryEntry& entry = kSummaryEntries[i];
    std::string version =
        ExtractVersion(bytes, kMarkerText.substr(markerStart, entry.markerLength));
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
  if (!data_ || data_->empty()) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(data_->data()),
            static_cast<std::streamsize>(data_->size()));
  out.close();
  return !out.fail();
}

std::string ResourceImageProvider::GetOpenError() const { return openError_; }

bool ResourceImageProvider::VouchFor(const std::vector<unsigned char>& bytes,
                                     std::string& note) const {
  note.clear();
  const std::string label = "Firmware image " + (path_.empty() ? FileName() : path_);
  switch (voucher_) {
    case Voucher::NoManifest: return true;
    case Voucher::NotListed:
      // A bundle with a manifest vouches for its images through it: one it leaves out (or an
      // empty manifest) is no image of the bundle.
      note = label + " is not listed in the bundle's " + ImageManifest::kFileName +
             "; it is not sent.";
      return false;
    case Voucher::Unusable: note = label + " is not sent: " + manifestProblem_ + "."; return false;
    case Voucher::Listed: break;
  }
  const std::string found = util::Sha256::Hex(bytes);
  if (bytes.size() == expected_.size && found == expected_.sha256) return true;
  note = label + " does not match the bundle's " + ImageManifest::kFileName +
         ": expected SHA-256 " + expected_.sha256 + " (" + std::to_string(expected_.size) +
         " bytes), found SHA-256 " + found + " (" + std::to_string(bytes.size()) +
         " bytes); it is not sent.";
  return false;
}

}  // namespace zentrova::fwupdate
