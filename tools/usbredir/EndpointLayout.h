#pragma once
// The interfaces and endpoints of a device's active configuration, in the form usbredir's
// interface_info and ep_info packets carry them.
#include <cstdint>
#include <map>
#include <vector>

#include <usbredirproto.h>

namespace zentrova::tools::usbredir {

struct EndpointLayout {
  usb_redir_interface_info_header interfaces{};
  usb_redir_ep_info_header endpoints{};  // index (address & 0x80) >> 3 | (address & 0x0F)
};

// Index of an endpoint address in usb_redir_ep_info_header's arrays.
constexpr int EndpointIndex(std::uint8_t address) {
  return ((address & 0x80) >> 3) | (address & 0x0F);
}

// `descriptors` is the device descriptor followed by the configuration descriptors;
// `configuration` the active bConfigurationValue (0: unconfigured, only the default pipe);
// `altSettings` the chosen alternate setting per interface (missing: 0). A truncated or
// zero-length descriptor ends the walk.
EndpointLayout BuildEndpointLayout(const std::vector<std::uint8_t>& descriptors,
                                   std::uint8_t configuration,
                                   const std::map<std::uint8_t, std::uint8_t>& altSettings);

}  // namespace zentrova::tools::usbredir
