#pragma once
// Hand-made USB descriptor bytes for the descriptor-walk tests, malformed ones included.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zentrova::uvc::testing {

using Bytes = std::vector<std::uint8_t>;

// guidExtensionCode as it travels on the wire: the three integer groups little-endian, then the
// eight remaining bytes in text order. Written here independently of the code under test.
inline Bytes WireGuid(const std::string& text) {
  unsigned b[16];
  std::sscanf(text.c_str(), "%2x%2x%2x%2x-%2x%2x-%2x%2x-%2x%2x-%2x%2x%2x%2x%2x%2x", &b[0], &b[1],
              &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &b[8], &b[9], &b[10], &b[11], &b[12],
              &b[13], &b[14], &b[15]);
  const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  Bytes wire;
  for (int i : order) wire.push_back(static_cast<std::uint8_t>(b[i]));
  return wire;
}

inline Bytes DeviceDescriptor(std::uint16_t vendor, std::uint16_t product, std::uint16_t bcd,
                              std::uint8_t configurations = 1) {
  return {18,
          1,
          0x00,
          0x02,
          0xEF,
          0x02,
          0x01,
          64,
          static_cast<std::uint8_t>(vendor),
          static_cast<std::uint8_t>(vendor >> 8),
          static_cast<std::uint8_t>(product),
          static_cast<std::uint8_t>(product >> 8),
          static_cast<std::uint8_t>(bcd),
          static_cast<std::uint8_t>(bcd >> 8),
          1,
          2,
          3,
          configurations};
}

// One configuration: the 9-byte header (wTotalLength filled in by Build) and what follows.
class ConfigBuilder {
 public:
  ConfigBuilder& Interface(std::uint8_t number, std::uint8_t cls, std::uint8_t subClass) {
    return Raw({9, 4, number, 0, 0, cls, subClass, 0, 0});
  }
  ConfigBuilder& Association() { return Raw({8, 11, 0, 2, 14, 3, 0, 0}); }
  ConfigBuilder& Endpoint() { return Raw({7, 5, 0x81, 3, 16, 0, 8}); }
  ConfigBuilder& VideoControlHeader() {
    return Raw({13, 0x24, 1, 0x00, 0x01, 0x4D, 0, 0, 0, 0, 0, 1, 1});
  }
  ConfigBuilder& InputTerminal(std::uint8_t id) { return Raw({8, 0x24, 2, id, 0x01, 0x02, 0, 0}); }
  ConfigBuilder& ExtensionUnit(std::uint8_t unitId, const std::string& guidText,
                               std::uint8_t numControls, const Bytes& sources,
                               const Bytes& bmControls) {
    Bytes d = {0, 0x24, 6, unitId};
    const Bytes code = WireGuid(guidText);
    d.insert(d.end(), code.begin(), code.end());
    d.push_back(numControls);
    d.push_back(static_cast<std::uint8_t>(sources.size()));
    d.insert(d.end(), sources.begin(), sources.end());
    d.push_back(static_cast<std::uint8_t>(bmControls.size()));
    d.insert(d.end(), bmControls.begin(), bmControls.end());
    d.push_back(0);  // iExtension
    d[0] = static_cast<std::uint8_t>(d.size());
    return Raw(d);
  }
  ConfigBuilder& Raw(const Bytes& descriptor) {
    body_.insert(body_.end(), descriptor.begin(), descriptor.end());
    return *this;
  }
  Bytes Build() const {
    const std::size_t total = 9 + body_.size();
    Bytes config = {
        9,    2,  static_cast<std::uint8_t>(total), static_cast<std::uint8_t>(total >> 8), 2, 1, 0,
        0x80, 250};
    config.insert(config.end(), body_.begin(), body_.end());
    return config;
  }

 private:
  Bytes body_;
};

}  // namespace zentrova::uvc::testing
