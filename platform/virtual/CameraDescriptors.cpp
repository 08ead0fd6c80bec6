#include "platform/virtual/CameraDescriptors.h"

#include <algorithm>
#include <cctype>

#include "platform/virtual/CameraCatalogue.h"

namespace zentrova::platform::virtualbus {

namespace {

constexpr std::uint16_t kFrameWidth = 640;
constexpr std::uint16_t kFrameHeight = 480;
// 640 * 480 pixels at two bytes each, 614400 bytes per frame.
constexpr std::uint32_t kFrameSize = kFrameWidth * kFrameHeight * 2;  // YUY2
constexpr std::uint32_t kFrameInterval = 333333;                      // 30 frames/s, 100 ns units
constexpr std::uint16_t kBulkPacketSize = 512;
constexpr std::uint32_t kClockFrequency = 48000000;

// Gives -1 for a character that is no hex digit; GuidBytes does not check for it and relies on
// well-formed catalogue texts.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// guidExtensionCode as UVC stores it: the first three groups little-endian, the rest in order.
std::array<std::uint8_t, 16> GuidBytes(const char* text) {
  std::array<std::uint8_t, 16> canonical{};
  std::size_t n = 0;
  for (const char* p = text; *p != '\0' && n < 16; ++p) {
    // Dashes separate the groups and carry no data; the loop's own step moves past them.
    if (*p == '-') continue;
    canonical[n++] = static_cast<std::uint8_t>(HexValue(p[0]) << 4 | HexValue(p[1]));
    // Together with the loop's step this consumes both digits of the byte.
    ++p;
  }
  std::array<std::uint8_t, 16> stored = canonical;
  // The text 1f5d4ca9-de11-4487-840d-... is stored as a9 4c 5d 1f, 11 de, 87 44, then 84 0d and
  // the rest unchanged.
  std::reverse(stored.begin(), stored.begin() + 4);
  std::reverse(stored.begin() + 4, stored.begin() + 6);
  std::reverse(stored.begin() + 6, stored.begin() + 8);
  return stored;
}

void Append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& part) {
  out.insert(out.end(), part.begin(), part.end());
}

// The bmControls bits and the count of the controls the catalogue gives `unit`.
std::vector<std::uint8_t> ExtensionUnit(CameraUnit unit, std::uint8_t source) {
  std::array<std::uint8_t, 3> controls{};
  std::uint8_t count = 0;
  for (const CameraControl& control : CameraControls()) {
    if (control.unit != unit) continue;
    // Selectors start at 1, so selector 1 is bit 0. Selector 12 is bit 11, mask 0x08 in byte 1;
    // selector 17 is bit 16, mask 0x01 in byte 2. Three bytes have room for selectors up to 24.
    const int bit = control.selector - 1;
    controls[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
    ++count;
  }
  const auto guid = GuidBytes(CameraUnitGuid(unit));
  // 28 bytes: four here, the GUID at offsets 4 to 19 and the tail at 20 to 27. One input pin and
  // three bitmap bytes are part of that length, so changing either changes it.
  std::array<std::uint8_t, 28> descriptor = {28, usb::uvc::kCsInterface, usb::uvc::kVcExtensionUnit,
                                             CameraUnitId(unit)};
  std::copy(guid.begin(), guid.end(), descriptor.begin() + 4);
  // Number of controls, one input pin, the entity feeding it, bitmap size, the bitmap, and no
  // string.
  const std::array<std::uint8_t, 8> tail = {count,       1,           source,      3,
                                            controls[0], controls[1], controls[2], 0};
  std::copy(tail.begin(), tail.end(), descriptor.begin() + 20);
  return {descriptor.begin(), descriptor.end()};
}

// The class-specific VideoControl descriptors after the header: camera terminal, the units in a
// chain, output terminal.
std::vector<std::uint8_t> VideoControlEntities(const std::set<CameraUnit>& missing) {
  std::vector<std::uint8_t> entities;
  std::vector<std::uint8_t> terminal = {18, usb::uvc::kCsInterface, usb::uvc::kVcInputTerminal,
                                        cameraid::kInputTerminal};
  PutU16(terminal, usb::uvc::kTerminalCamera);
  // No associated terminal, string or focal lengths, then a three-byte control bitmap with no bit
  // set: the terminal itself offers no controls.
  terminal.insert(terminal.end(), {0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0});
  Append(entities, terminal);
  std::uint8_t source = cameraid::kInputTerminal;
  for (CameraUnit unit : CameraUnits()) {
    // The source is left as it was, so the next unit connects to the one before the gap: without
    // unit 4, unit 6 takes its input from unit 3.
    if (missing.count(unit) != 0) continue;
    Append(entities, ExtensionUnit(unit, source));
    source = CameraUnitId(unit);
  }
  std::vector<std::uint8_t> output = {9, usb::uvc::kCsInterface, usb::uvc::kVcOutputTerminal,
                                      cameraid::kOutputTerminal};
  PutU16(output, usb::uvc::kTerminalStreaming);
  output.insert(output.end(), {0, source, 0});
  Append(entities, output);
  return entities;
}

// VideoStreaming: input header, one uncompressed YUY2 format with one frame, bulk endpoint.
std::vector<std::uint8_t> VideoStreaming() {
  std::vector<std::uint8_t> format = {27, usb::uvc::kCsInterface, usb::uvc::kVsFormatUncompressed,
                                      1, 1};
  format.insert(format.end(), {'Y', 'U', 'Y', '2', 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA,
                               0x00, 0x38, 0x9B, 0x71});
  format.insert(format.end(), {16, 1, 0, 0, 0, 0});
  std::vector<std::uint8_t> frame = {30, usb::uvc::kCsInterface, usb::uvc::kVsFrameUncompressed, 1,
                                     0};
  PutU16(frame, kFrameWidth);
  PutU16(frame, kFrameHeight);
  PutU32(frame, kFrameSize * 8 * 30);  // dwMinBitRate
  PutU32(frame, kFrameSize * 8 * 30);  // dwMaxBitRate
  PutU32(frame, kFrameSize);
  PutU32(frame, kFrameInterval);
  frame.push_back(1);
  PutU32(frame, kFrameInterval);
  std::vector<std::uint8_t> header = {14, usb::uvc::kCsInterface, usb::uvc::kVsInputHeader, 1};
  PutU16(header, static_cast<std::uint16_t>(14 + format.size() + frame.size()));
  header.insert(header.end(),
                {cameraid::kStreamingEndpoint, 0, cameraid::kOutputTerminal, 0, 0, 0, 1, 0});
  std::vector<std::uint8_t> endpoint = {7, usb::kDescriptorEndpoint, cameraid::kStreamingEndpoint,
                                        usb::kTransferBulk};
  PutU16(endpoint, kBulkPacketSize);
  endpoint.push_back(0);

  std::vector<std::uint8_t> descriptors;
  Append(descriptors, header);
  Append(descriptors, format);
  Append(descriptors, frame);
  Append(descriptors, endpoint);
  return descriptors;
}

std::vector<std::uint8_t> Interface(std::uint8_t number, std::uint8_t endpoints,
                                    std::uint8_t subClass) {
  return {9, usb::kDescriptorInterface, number, 0, endpoints, usb::kClassVideo, subClass, 0x00, 0};
}

}  // namespace

DeviceDescriptorFields CameraDeviceFields(const CameraState& state) {
  DeviceDescriptorFields fields;
  // Miscellaneous, common class, interface association: the association carries the function.
  fields.deviceClass = usb::kClassMiscellaneous;
  fields.deviceSubClass = 0x02;
  fields.deviceProtocol = 0x01;
  fields.vendorId = state.vendorId;
  fields.productId = state.productId;
  fields.bcdDevice = state.bcdDevice;
  fields.manufacturer = "Zentrova";
  fields.product = state.productName;
  fields.serial = state.serial;
  return fields;
}

std::vector<std::uint8_t> CameraConfiguration(const std::set<CameraUnit>& missing) {
  const std::vector<std::uint8_t> entities = VideoControlEntities(missing);
  std::vector<std::uint8_t> header = {13, usb::uvc::kCsInterface, usb::uvc::kVcHeader};
  PutU16(header, usb::uvc::kUvc10);
  // Covers this header and the entities, but not the interface descriptor before it. With all four
  // units that is 13 + 139 = 152.
  PutU16(header, static_cast<std::uint16_t>(13 + entities.size()));
  PutU32(header, kClockFrequency);
  header.insert(header.end(), {1, cameraid::kVideoStreamingInterface});

  std::vector<std::uint8_t> body;
  // Groups two interfaces, starting with VideoControl, into one video function; their numbers must
  // be consecutive.
  Append(body, {8, usb::kDescriptorInterfaceAssociation, cameraid::kVideoControlInterface, 2,
                usb::kClassVideo, usb::uvc::kSubClassInterfaceCollection, 0x00, 0});
  Append(body, Interface(cameraid::kVideoControlInterface, 0, usb::uvc::kSubClassVideoControl));
  Append(body, header);
  Append(body, entities);
  Append(body, Interface(cameraid::kVideoStreamingInterface, 1, usb::uvc::kSubClassVideoStreaming));
  Append(body, VideoStreaming());

  std::vector<std::uint8_t> configuration = {9, usb::kDescriptorConfiguration};
  // The total includes these nine bytes and is known only once the body is complete. With no unit
  // missing it is 9 + 256 = 265, stored as 09 01.
  PutU16(configuration, static_cast<std::uint16_t>(9 + body.size()));
  // Two interfaces, configuration value 1, no string, bus powered, and 250 units of 2 mA, which is
  // 500 mA.
  configuration.insert(configuration.end(), {2, 1, 0, 0x80, 250});
  Append(configuration, body);
  return configuration;
}

// The fields add up to 34 bytes, the UVC 1.1 length. The frame size lies at offset 18 and the
// payload size at 22; the request router copies those eight bytes by offset, so the layout must
// stay in step with it.
StreamingParameters DefaultProbe() {
  std::vector<std::uint8_t> p = {0x01, 0x00, 1, 1};  // bmHint, format 1, frame 1
  PutU32(p, kFrameInterval);
  p.insert(p.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // key/P frame rate, quality, window, delay
  PutU32(p, kFrameSize);
  PutU32(p, kBulkPacketSize);
  PutU32(p, kClockFrequency);
  p.insert(p.end(), {0, 0, 0, 0});
  StreamingParameters out{};
  std::copy(p.begin(), p.end(), out.begin());
  return out;
}

}  // namespace zentrova::platform::virtualbus
