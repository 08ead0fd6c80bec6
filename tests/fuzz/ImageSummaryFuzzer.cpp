// Feeds arbitrary bytes to the image provider's version summary: it is empty or a chain of
// key + version + ">" entries in the fixed key order, each version under 16 characters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ResourceImageProvider.h"
#include "tests/fuzz/FuzzCheck.h"

using zentrova::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const zentrova::fwupdate::ResourceImageProvider provider("FUZZ");
  const std::string summary =
      provider.GetImageVersion(std::vector<unsigned char>(data, data + size));
  if (summary.empty()) return 0;

  static const char* const kKeys[] = {"tablehub",        "video",       "videoble", "eeprom",
                                      "tvhub",           "tvhubble",    "micpod",   "splitter",
                                      "tablehub_valens", "tvhub_valens"};
  std::string_view rest = summary;
  for (std::string_view key : kKeys) {
    Check(rest.substr(0, key.size()) == key);
    rest.remove_prefix(key.size());
    const std::size_t end = rest.find('>');
    Check(end != std::string_view::npos);
    Check(end < 16);
    Check(rest.substr(0, end).find_first_not_of("0123456789.") == std::string_view::npos);
    rest.remove_prefix(end + 1);
  }
  Check(rest.empty());
  return 0;
}
