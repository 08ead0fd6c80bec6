/*
 * Plays the device side of USB's standard control requests from two byte blocks, a device
 * descriptor and a configuration descriptor. The constructor builds the first from its fields and
 * walks the second once to index interfaces, alternate settings and endpoints. Handle then checks
 * direction, recipient and those indexes, and either answers, stalls, or returns nothing for a
 * class or vendor request. The state that requests change is the configuration value, the chosen
 * alternate settings and the halted endpoints; SET_CONFIGURATION and Reset clear the last two
 * together. Nothing here locks, so callers that share a device must serialize their calls.
 */
#include "platform/virtual/StandardDevice.h"

#include <algorithm>
#include <cstring>

#include "platform/UsbConstants.h"

namespace zentrova::platform::virtualbus {

namespace {

enum class Recipient { Device, Interface, Endpoint, Other };

// A recipient outside the three known ones becomes Other, which Handle stalls for every request.
Recipient RecipientOf(std::uint8_t bmRequestType) {
  switch (bmRequestType & usb::kRecipientMask) {
    case usb::kRecipientDevice: return Recipient::Device;
    case usb::kRecipientInterface: return Recipient::Interface;
    case usb::kRecipientEndpoint: return Recipient::Endpoint;
    default: return Recipient::Other;
  }
}

bool DeviceToHost(std::uint8_t bmRequestType) { return (bmRequestType & usb::kDirectionIn) != 0; }

// Copies the shorter of the answer and wLength and still reports success, as a host first asks for
// a few bytes to learn the full size: a 25-byte configuration read with wLength 9 gives
// transferred = 9. With nothing to copy `data` is not touched, so it may be null when wLength is
// 0. The count cannot exceed the 16-bit wLength, so the cast loses nothing.
std::uint32_t Answer(const std::vector<std::uint8_t>& bytes, const ControlSetup& setup,
                     std::uint8_t* data, std::uint16_t& transferred) {
  const std::size_t count = std::min<std::size_t>(bytes.size(), setup.wLength);
  if (count > 0) std::memcpy(data, bytes.data(), count);
  transferred = static_cast<std::uint16_t>(count);
  return usbresult::kSuccess;
}

// UTF-16 code units of a UTF-8 text; a malformed sequence becomes U+FFFD.
std::vector<std::uint16_t> Utf16Of(const std::string& text) {
  std::vector<std::uint16_t> units;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Continuation bytes the lead byte announces, or -1 when it cannot start a sequence: 0xC3 >> 5
    // is 0x6, so one more byte follows, while a stray 0x82 matches no pattern.
    int extra = lead < 0x80           ? 0
                : (lead >> 5) == 0x6  ? 1
                : (lead >> 4) == 0xE  ? 2
                : (lead >> 3) == 0x1E ? 3
                                      : -1;
    std::uint32_t code = extra == 0   ? lead
                         : extra == 1 ? lead & 0x1F
                         : extra == 2 ? lead & 0x0F
                                      : lead & 0x07;
    // The sign is tested first, so -1 is never added to the unsigned index. A sequence cut off by
    // the end of the text is invalid too, which keeps the loop below inside the string.
    bool valid = extra >= 0 && i + extra < text.size();
    for (int k = 1; valid && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      code = (code << 6) | (next & 0x3F);
    }
    // Surrogate code points are refused because UTF-16 uses those values for pairs. Only one byte
    // is skipped, so decoding picks up at the next possible lead: E2 82 41 gives U+FFFD twice and
    // then 'A'.
    if (!valid || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      units.push_back(0xFFFD);
      ++i;
      continue;
    }
    i += extra + 1;
    if (code >= 0x10000) {
      // Above the 16-bit range a code point takes two units. U+1F600 becomes 0xF600 here, then
      // 0xD83D (top ten bits) and 0xDE00 (low ten bits).
      code -= 0x10000;
      units.push_back(static_cast<std::uint16_t>(0xD800 | (code >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 | (code & 0x3FF)));
    } else {
      units.push_back(static_cast<std::uint16_t>(code));
    }
  }
  return units;
}

// Two header bytes and then two per code unit: "AB" gives a length of 6, and 126 units give 254.
// With 127 units the length would be 256 and wrap to 0 in its byte. An empty text gives the bare
// header.
std::vector<std::uint8_t> StringDescriptor(const std::string& text) {
  std::vector<std::uint16_t> units = Utf16Of(text);
  // bLength is one byte: at most 126 code units fit; never cut a surrogate pair in two.
  if (units.size() > 126) {
    units.resize(126);
    if (units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();
  }
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(2 + 2 * units.size()),
                                usb::kDescriptorString};
  for (std::uint16_t unit : units) PutU16(out, unit);
  return out;
}

}  // namespace

// Shifts instead of copying memory, so the order is the same on any host: 0x1234 is appended as 34
// 12.
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

StandardDevice::StandardDevice(const DeviceDescriptorFields& fields,
                               std::vector<std::uint8_t> configuration)
    : configuration_(std::move(configuration)) {
  // Numbering starts at 1 because index 0 means "no string" in a descriptor and is the language
  // list when requested as a string.
  std::uint8_t next = 1;
  auto index = [&](const std::optional<std::string>& text) -> std::uint8_t {
    // An absent text uses up no number: without a manufacturer, the product gets 1 and the serial
    // 2.
    if (!text) return 0;
    strings_[next] = *text;
    return next++;
  };
  const std::uint8_t manufacturer = index(fields.manufacturer);
  const std::uint8_t product = index(fields.product);
  const std::uint8_t serial = index(fields.serial);
  // The length is written ahead of the fields, so the pushes below must add up to it: 2 header
  // bytes, 2 of USB version, 3 of class, 1 packet size, 6 of ids, 3 string indexes and 1 count
  // make 18.
  device_ = {18, usb::kDescriptorDevice};
  PutU16(device_, 0x0200);
  device_.push_back(fields.deviceClass);
  device_.push_back(fields.deviceSubClass);
  device_.push_back(fields.deviceProtocol);
  device_.push_back(64);  // bMaxPacketSize0
  PutU16(device_, fields.vendorId);
  PutU16(device_, fields.productId);
  PutU16(device_, fields.bcdDevice);
  device_.push_back(manufacturer);
  device_.push_back(product);
  device_.push_back(serial);
  device_.push_back(1);  // bNumConfigurations

  // Remember what SET_INTERFACE, GET_STATUS and OpenInterface may name.
  std::size_t offset = 0;
  // A length below 2 ends the walk, since a zero would never advance. A descriptor that runs past
  // the end also ends it; what was indexed before stays.
  while (offset + 2 <= configuration_.size() && configuration_[offset] >= 2) {
    const std::uint8_t* d = configuration_.data() + offset;
    if (offset + d[0] > configuration_.size()) break;
    // The minimum lengths, 9 here and 7 for endpoints, keep the fixed offsets read below inside
    // the descriptor.
    if (d[1] == usb::kDescriptorInterface && d[0] >= 9) {
      alternates_.insert({d[2], d[3]});
      // Only setting 0 supplies the class and the order, so an interface with several settings is
      // listed once, and one that declares no setting 0 is unknown to HasInterface.
      if (d[3] == 0) {
        interfaceClass_[d[2]] = d[5];
        interfaceSubClass_[d[2]] = d[6];
        interfaceOrder_.push_back(d[2]);
      }
    } else if (d[1] == usb::kDescriptorEndpoint && d[0] >= 7) {
      // The address includes the direction bit, so 0x81 and 0x01 are two endpoints. Those of all
      // settings are collected, whichever setting is current.
      endpoints_.insert(d[2]);
    }
    offset += d[0];
  }
}

StandardDevice StandardDevice::Plain(const DeviceDescriptorFields& fields, bool hub) {
  DeviceDescriptorFields f = fields;
  std::vector<std::uint8_t> interface;
  if (hub) {
    // A hub's class fields replace the caller's; the ids and strings are kept.
    f.deviceClass = usb::kClassHub;
    f.deviceSubClass = 0;
    f.deviceProtocol = 1;  // single transaction translator
    // An interface descriptor of 9 bytes and its one endpoint descriptor of 7, in that order,
    // since an endpoint belongs to the interface before it.
    interface = {9,
                 usb::kDescriptorInterface,
                 0,
                 0,
                 1,
                 usb::kClassHub,
                 0,
                 0,
                 0,
                 7,
                 usb::kDescriptorEndpoint,
                 usb::kEndpointIn | 1,
                 usb::kTransferInterrupt,
                 1,
                 0,
                 12};
  } else {
    interface = {9, usb::kDescriptorInterface, 0, 0, 0, usb::kClassVendorSpecific, 0, 0, 0};
  }
  std::vector<std::uint8_t> configuration = {9, usb::kDescriptorConfiguration};
  // The total counts this 9-byte header too: 9 + 16 = 25 for a hub, 9 + 9 = 18 otherwise.
  PutU16(configuration, static_cast<std::uint16_t>(9 + interface.size()));
  // One interface, configuration value 1 (the one SET_CONFIGURATION will accept), no name string,
  // attributes with the self-powered bit 0x40 that GET_STATUS reports, and 50 units of 2 mA.
  configuration.insert(configuration.end(), {1, 1, 0, 0xE0, 50});
  configuration.insert(configuration.end(), interface.begin(), interface.end());
  return StandardDevice(f, std::move(configuration));
}

std::vector<std::uint8_t> StandardDevice::Descriptors() const {
  std::vector<std::uint8_t> all = device_;
  all.insert(all.end(), configuration_.begin(), configuration_.end());
  return all;
}

bool StandardDevice::HasInterface(std::uint8_t number) const {
  return interfaceClass_.count(number) != 0;
}

std::optional<std::uint8_t> StandardDevice::FindInterface(std::uint8_t interfaceClass,
                                                          std::uint8_t interfaceSubClass) const {
  // Declaration order decides between equal interfaces. The lookups cannot throw, as the
  // constructor fills both maps whenever it adds to the order.
  for (std::uint8_t number : interfaceOrder_) {
    if (interfaceClass_.at(number) == interfaceClass &&
        interfaceSubClass_.at(number) == interfaceSubClass) {
      return number;
    }
  }
  return std::nullopt;
}

void StandardDevice::Reset() {
  configurationValue_ = 0;
  currentAlternate_.clear();
  haltedEndpoints_.clear();
}

std::uint32_t StandardDevice::GetDescriptor(const ControlSetup& setup, std::uint8_t* data,
                                            std::uint16_t& transferred) const {
  // wValue holds the type in its high byte and the index in its low one: 0x0302 asks for string 2.
  const std::uint8_t type = static_cast<std::uint8_t>(setup.wValue >> 8);
  const std::uint8_t index = static_cast<std::uint8_t>(setup.wValue & 0xFF);
  switch (type) {
    case usb::kDescriptorDevice: return Answer(device_, setup, data, transferred);
    case usb::kDescriptorConfiguration:
      // The device descriptor announces a single configuration, so index 0 is the only one.
      if (index != 0) return usbresult::kPipeStalled;
      return Answer(configuration_, setup, data, transferred);
    case usb::kDescriptorString: {
      // String descriptor 0: the one language, US English.
      if (index == 0) {
        return Answer({4, usb::kDescriptorString, 0x09, 0x04}, setup, data, transferred);
      }
      const auto text = strings_.find(index);
      if (text == strings_.end()) return usbresult::kPipeStalled;
      return Answer(StringDescriptor(text->second), setup, data, transferred);
    }
    default:  // device qualifier, other speed, BOS, ...: a full-speed-only answer is a stall
      return usbresult::kPipeStalled;
  }
}

std::optional<std::uint32_t> StandardDevice::Handle(const ControlSetup& setup, std::uint8_t* data,
                                                    std::uint16_t& transferred) {
  // Returns before `transferred` is set, leaving that to whoever handles the request instead.
  if ((setup.bmRequestType & usb::kTypeMask) != 0) return std::nullopt;  // class or vendor
  transferred = 0;
  const Recipient recipient = RecipientOf(setup.bmRequestType);
  const bool in = DeviceToHost(setup.bmRequestType);
  const std::uint8_t low = static_cast<std::uint8_t>(setup.wIndex & 0xFF);
  switch (setup.bRequest) {
    case usb::kGetDescriptor:
      if (!in || recipient != Recipient::Device) return usbresult::kPipeStalled;
      return GetDescriptor(setup, data, transferred);
    case usb::kGetStatus: {
      if (!in) return usbresult::kPipeStalled;
      std::vector<std::uint8_t> status = {0, 0};
      if (recipient == Recipient::Device) {
        // Byte 7 of the configuration is its attributes; the size test covers a configuration too
        // short to have them.
        status[0] = (configuration_.size() > 7 && (configuration_[7] & 0x40)) ? 1 : 0;
      } else if (recipient == Recipient::Interface) {
        if (!HasInterface(low)) return usbresult::kPipeStalled;
      } else if (recipient == Recipient::Endpoint) {
        // Endpoint 0 exists in both directions (0x00 and 0x80) without a descriptor, so it is let
        // through before the lookup.
        if ((low & 0x7F) != 0 && endpoints_.count(low) == 0) return usbresult::kPipeStalled;
        status[0] = haltedEndpoints_.count(low) ? 1 : 0;
      } else {
        return usbresult::kPipeStalled;
      }
      return Answer(status, setup, data, transferred);
    }
    case usb::kClearFeature:
    case usb::kSetFeature: {
      if (in) return usbresult::kPipeStalled;
      const bool set = setup.bRequest == usb::kSetFeature;
      // Accepted without being stored. Test mode can be set but not cleared, hence the extra
      // condition.
      if (recipient == Recipient::Device &&
          (setup.wValue == usb::kDeviceRemoteWakeup || (set && setup.wValue == usb::kTestMode))) {
        return usbresult::kSuccess;
      }
      if (recipient == Recipient::Endpoint && setup.wValue == usb::kEndpointHalt &&
          ((low & 0x7F) == 0 || endpoints_.count(low) != 0)) {
        if (set) {
          haltedEndpoints_.insert(low);
        } else {
          haltedEndpoints_.erase(low);
        }
        return usbresult::kSuccess;
      }
      return usbresult::kPipeStalled;
    }
    case usb::kSetAddress:
      return (in || recipient != Recipient::Device) ? usbresult::kPipeStalled : usbresult::kSuccess;
    case usb::kGetConfiguration:
      if (!in || recipient != Recipient::Device) return usbresult::kPipeStalled;
      return Answer({configurationValue_}, setup, data, transferred);
    case usb::kSetConfiguration: {
      if (in || recipient != Recipient::Device) return usbresult::kPipeStalled;
      const std::uint16_t value = setup.wValue & 0xFF;
      // Byte 5 is the configuration's own value. When the descriptor is too short to hold it, only
      // 0, which unconfigures the device, is accepted.
      const std::uint8_t declared = configuration_.size() > 5 ? configuration_[5] : 0;
      if (value != 0 && value != declared) return usbresult::kPipeStalled;
      configurationValue_ = static_cast<std::uint8_t>(value);
      // Choosing the current configuration again also puts every interface back to setting 0 and
      // lifts the halts.
      currentAlternate_.clear();
      haltedEndpoints_.clear();
      return usbresult::kSuccess;
    }
    case usb::kGetInterface: {
      if (!in || recipient != Recipient::Interface || configurationValue_ == 0 ||
          !HasInterface(low)) {
        return usbresult::kPipeStalled;
      }
      // No entry means that no setting was chosen since the device was configured, so setting 0 is
      // current.
      const auto current = currentAlternate_.find(low);
      return Answer({current == currentAlternate_.end() ? std::uint8_t{0} : current->second}, setup,
                    data, transferred);
    }
    case usb::kSetInterface: {
      if (in || recipient != Recipient::Interface || configurationValue_ == 0) {
        return usbresult::kPipeStalled;
      }
      const std::uint8_t alternate = static_cast<std::uint8_t>(setup.wValue & 0xFF);
      // Looking up the pair refuses both an unknown interface and a setting that a known one does
      // not declare.
      if (alternates_.count({low, alternate}) == 0) return usbresult::kPipeStalled;
      currentAlternate_[low] = alternate;
      return usbresult::kSuccess;
    }
    default: return usbresult::kPipeStalled;
  }
}

}  // namespace zentrova::platform::virtualbus
