// Feeds arbitrary bytes to the second-MCU image's version reader and, as a version summary,
// to the keyed version lookup.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "backend/ImageReaders.h"
#include "tests/fuzz/FuzzCheck.h"

using zentrova::fuzz::Check;

using namespace zentrova::fwupdate::backend;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto version = ReadBleImageVersion(std::span<const unsigned char>(data, size));
  // The boundary is exact: a size equal to the minor offset must give no version, one byte more
  // must give one.
  Check(version.has_value() == (size > kBleVersionMinorOffset));
  if (version) {
    // Both bytes print as plain decimal without padding, so 1 and 10 give "1.10".
    Check(*version == std::to_string(data[kBleVersionMajorOffset]) + "." +
                          std::to_string(data[kBleVersionMinorOffset]));
  }

  const std::string_view summary(reinterpret_cast<const char*>(data), size);
  for (std::string_view key : {"videoble", "eeprom"}) {
    const std::string found = VersionFromSummary(summary, key);
    Check(found.find('>') == std::string::npos);
    // An empty result asserts nothing here. Otherwise the input must hold key, version and ">"
    // side by side: "1.2" for eeprom needs "eeprom1.2>".
    if (!found.empty())
      Check(summary.find(std::string(key) + found + ">") != std::string_view::npos);
  }
  return 0;
}
