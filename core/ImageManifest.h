#pragma once
// The bundle's word on its firmware images: the file SHA256SUMS, one line per image,
// "<SHA-256 in lower-case hex>  <size in bytes>  <file name>".
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::fwupdate {

class ImageManifest {
 public:
  static constexpr const char* kFileName = "SHA256SUMS";

  struct Entry {
    std::string sha256;
    std::uint64_t size = 0;
  };

  // Blank lines and lines that start with "#" are skipped. Nothing, with the line number and
  // the fault in `error`, when a line is malformed or names a file a second time.
  static std::optional<ImageManifest> Parse(std::string_view text, std::string& error);
  // The line that vouches for `bytes` as file `name`, with its line feed.
  static std::string Line(const std::string& name, const std::vector<unsigned char>& bytes);

  // The entry of a file name; nullptr when the manifest does not list it.
  const Entry* Find(const std::string& name) const;

 private:
  std::map<std::string, Entry> entries_;
};

}  // namespace zentrova::fwupdate
