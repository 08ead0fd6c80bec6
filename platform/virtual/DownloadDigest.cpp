/*
 * Digests a firmware image byte by byte, so the result does not depend on how the image is cut
 * into chunks. Add feeds the hash, the first six bytes and a marker matcher whose state carries
 * over between calls; once the marker's text is Found or Invalid, the matcher no longer runs.
 */
#include "platform/virtual/DownloadDigest.h"

#include <string_view>

namespace zentrova::platform::virtualbus {

namespace {
constexpr std::string_view kSignature = "AIT842";
// No prefix of the marker is also its suffix, so a mismatch can restart the match at once.
constexpr std::string_view kMarker = "VERSIONMAGIC<";
constexpr std::size_t kMaxVersionLength = 32;
}  // namespace

void DownloadDigest::Add(const std::uint8_t* data, std::size_t size) {
  hash_.Update(data, size);
  size_ += size;
  for (std::size_t i = 0; i < size; ++i) {
    if (head_.size() < kSignature.size()) head_.push_back(static_cast<char>(data[i]));
    if (marker_ == Marker::Searching || marker_ == Marker::Collecting) Scan(data[i]);
  }
}

void DownloadDigest::Scan(std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  if (marker_ == Marker::Collecting) {
    if (c == '>') {
      marker_ = Marker::Found;
    } else if (version_.size() == kMaxVersionLength) {
      marker_ = Marker::Invalid;
    } else {
      version_.push_back(c);
    }
    return;
  }
  if (c == kMarker[matched_]) {
    if (++matched_ == kMarker.size()) marker_ = Marker::Collecting;
    return;
  }
  // The character that breaks a match may itself begin the marker: in "VVERSIONMAGIC<" the second
  // V fails against E and counts as the first match again.
  matched_ = c == kMarker[0] ? 1 : 0;
}

// An image shorter than the signature compares unequal and so counts as unsigned.
bool DownloadDigest::Signed() const { return head_ == kSignature; }

std::optional<std::string> DownloadDigest::VersionMarker() const {
  if (marker_ != Marker::Found) return std::nullopt;
  return version_;
}

std::string DownloadDigest::HexDigest() { return hash_.HexDigest(); }

}  // namespace zentrova::platform::virtualbus
