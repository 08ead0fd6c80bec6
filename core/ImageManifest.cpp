/*
 * Parses the text of a checksum list into a map from file name to digest and size, and writes
 * single lines in the same layout. Parse cuts the text into lines, hands each one that is neither
 * blank nor a comment to ReadLine, and stops at the first fault, so a caller gets either a
 * complete manifest or none. Find then answers from the map, which is not changed after Parse.
 */
#include "core/ImageManifest.h"

#include <algorithm>
#include <charconv>

#include "base/Sha256.h"

namespace zentrova::fwupdate {

namespace {

constexpr std::size_t kDigestLength = 64;
constexpr std::string_view kSeparator = "  ";

bool IsLowerHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A plain file name of the bundle: no path, nothing that a terminal or a log would misread.
bool IsFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte != 0x7F && c != '/';
  });
}

// Empty when the line is well formed; else what is wrong with it.
std::string ReadLine(std::string_view line, std::string& name, ImageManifest::Entry& entry) {
  // The length check has to come first: substr throws when its start lies past the end, as it
  // would for the separator of a line of 10 characters. The shortest line that gets through has 64
  // + 2 = 66.
  if (line.size() < kDigestLength + kSeparator.size() ||
      !IsLowerHex(line.substr(0, kDigestLength)) ||
      line.substr(kDigestLength, kSeparator.size()) != kSeparator) {
    return "expected 64 lower-case hex digits and two spaces";
  }
  entry.sha256 = std::string(line.substr(0, kDigestLength));
  std::string_view rest = line.substr(kDigestLength + kSeparator.size());
  const std::size_t sizeEnd = rest.find(kSeparator);
  if (sizeEnd == std::string_view::npos || sizeEnd == 0) {
    return "expected the size in bytes and two spaces after the digest";
  }
  const std::string_view size = rest.substr(0, sizeEnd);
  // from_chars takes no sign or leading blank for an unsigned value, and a number beyond 64 bits
  // sets `fault`. The `end` check refuses trailing text such as "12k".
  const auto [end, fault] = std::from_chars(size.data(), size.data() + size.size(), entry.size);
  if (fault != std::errc() || end != size.data() + size.size()) {
    return "the size is not a decimal number";
  }
  name = std::string(rest.substr(sizeEnd + kSeparator.size()));
  if (!IsFileName(name)) return "the file name is not a plain name";
  return {};
}

}  // namespace

std::optional<ImageManifest> ImageManifest::Parse(std::string_view text, std::string& error) {
  ImageManifest manifest;
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t lineEnd = text.find('\n');
    std::string_view line = text.substr(0, lineEnd);
    // Without the npos case, lineEnd + 1 would wrap to 0 and the last line would be read forever.
    text = lineEnd == std::string_view::npos ? std::string_view() : text.substr(lineEnd + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    std::string name;
    Entry entry;
    std::string fault = ReadLine(line, name, entry);
    if (fault.empty() && !manifest.entries_.emplace(name, entry).second) {
      fault = "it lists " + name + " a second time";
    }
    if (!fault.empty()) {
      error = "line " + std::to_string(number) + ": " + fault;
      return std::nullopt;
    }
  }
  return manifest;
}

std::string ImageManifest::Line(const std::string& name, const std::vector<unsigned char>& bytes) {
  return util::Sha256::Hex(bytes) + std::string(kSeparator) + std::to_string(bytes.size()) +
         std::string(kSeparator) + name + "\n";
}

const ImageManifest::Entry* ImageManifest::Find(const std::string& name) const {
  const auto found = entries_.find(name);
  // Points into the map, so it is valid only as long as this manifest lives.
  return found == entries_.end() ? nullptr : &found->second;
}

}  // namespace zentrova::fwupdate
