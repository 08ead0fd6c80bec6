#pragma once
// What the camera keeps of a firmware download while it arrives: its size, hash, signature and
// version marker, so a download of any size costs the camera no more than a few bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/Sha256.h"

namespace zentrova::platform::virtualbus {

class DownloadDigest {
 public:
  void Add(const std::uint8_t* data, std::size_t size);

  std::uint64_t Size() const { return size_; }
  // Whether the download begins with "AIT842".
  bool Signed() const;
  // The text between the first "VERSIONMAGIC<" and the next ">" (at most 32 characters);
  // nothing when the first marker has no such text.
  std::optional<std::string> VersionMarker() const;
  // The SHA-256 of everything added; the digest takes no more bytes afterwards.
  std::string HexDigest();

 private:
  enum class Marker { Searching, Collecting, Found, Invalid };

  void Scan(std::uint8_t byte);

  util::Sha256 hash_;
  std::uint64_t size_ = 0;
  std::string head_;  // the first bytes, up to the signature's length
  Marker marker_ = Marker::Searching;
  std::size_t matched_ = 0;  // characters of the marker matched so far
  std::string version_;
};

}  // namespace zentrova::platform::virtualbus
