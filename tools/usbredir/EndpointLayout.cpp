/*
 * Walks raw USB descriptors once, front to back, and fills the interface and endpoint tables for
 * the active configuration. Two flags carry the state: whether the walk is inside that
 * configuration, and whether the last interface descriptor was its chosen alternate setting.
 * Endpoints count only while both hold, so the descriptor order matters.
 */
#include "tools/usbredir/EndpointLayout.h"

#include "platform/UsbConstants.h"

namespace zentrova::tools::usbredir {

namespace {
namespace usb = platform::usb;
// The interface arrays in usbredir's header have 32 entries.
constexpr std::size_t kMaxInterfaces = 32;
}  // namespace

EndpointLayout BuildEndpointLayout(const std::vector<std::uint8_t>& descriptors,
                                   std::uint8_t configuration,
                                   const std::map<std::uint8_t, std::uint8_t>& altSettings) {
  EndpointLayout layout;
  // Zero means a control endpoint in usbredir, so unused slots must be marked invalid explicitly.
  for (auto& type : layout.endpoints.type) type = usb_redir_type_invalid;

  if (descriptors.size() < usb::kDeviceDescriptorLength ||
      descriptors[0] < usb::kDeviceDescriptorLength || descriptors[1] != usb::kDescriptorDevice) {
    return layout;
  }
  // The default pipe, both directions.
  for (int index : {EndpointIndex(0x00), EndpointIndex(usb::kEndpointIn)}) {
    layout.endpoints.type[index] = usb_redir_type_control;
    layout.endpoints.max_packet_size[index] = descriptors[7];
  }
  if (configuration == 0) return layout;

  bool inConfiguration = false;
  bool inChosenAlt = false;
  std::uint8_t interface = 0;
  for (std::size_t at = descriptors[0]; at + 2 <= descriptors.size();) {
    const std::uint8_t length = descriptors[at];
    const std::uint8_t type = descriptors[at + 1];
    // A length of 0 would never advance the walk.
    if (length < 2 || at + length > descriptors.size()) break;
    const std::uint8_t* d = descriptors.data() + at;
    if (type == usb::kDescriptorConfiguration && length >= 9) {
      inConfiguration = d[5] == configuration;
      inChosenAlt = false;
    } else if (inConfiguration && type == usb::kDescriptorInterface && length >= 9) {
      interface = d[2];
      auto chosen = altSettings.find(interface);
      // With altSettings {1: 3}, only setting 3 of interface 1 is taken.
      inChosenAlt = d[3] == (chosen == altSettings.end() ? 0 : chosen->second);
      auto& info = layout.interfaces;
      if (inChosenAlt && info.interface_count < kMaxInterfaces) {
        info.interface[info.interface_count] = interface;
        info.interface_class[info.interface_count] = d[5];
        info.interface_subclass[info.interface_count] = d[6];
        info.interface_protocol[info.interface_count] = d[7];
        ++info.interface_count;
      }
    } else if (inConfiguration && inChosenAlt && type == usb::kDescriptorEndpoint && length >= 7) {
      // Address 0x81 gives index 17: 16 for IN plus endpoint 1.
      const int index = EndpointIndex(d[2]);
      layout.endpoints.type[index] = d[3] & usb::kTransferTypeMask;
      layout.endpoints.interval[index] = d[6];
      layout.endpoints.interface[index] = interface;
      // Little-endian: bytes 00 02 give 512.
      layout.endpoints.max_packet_size[index] = static_cast<std::uint16_t>(d[4] | d[5] << 8);
    }
    at += length;
  }
  return layout;
}

}  // namespace zentrova::tools::usbredir
