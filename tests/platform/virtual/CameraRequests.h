/*
 * Turns short test calls into control setups and hands them straight to
 * VirtualCamera::HandleControl. Get and Set build a setup for a unit and selector, Send runs it,
 * and the firmware helpers on top fix the unit and selector. A download runs as a start command
 * through Mmp, SendPayload, a finalize command, then Status. Walk and Descriptor take descriptor
 * bytes apart, and the helpers keep no state of their own beyond the camera passed in.
 */
#pragma once
// Requests to a virtual camera as the host's UVC layer sends them, and a descriptor walker.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/UsbConstants.h"
#include "platform/virtual/Scenario.h"
#include "platform/virtual/VirtualCamera.h"

namespace zentrova::platform::virtualbus::cameratest {

using usb::uvc::kGetCur;
using usb::uvc::kGetDef;
using usb::uvc::kGetInfo;
using usb::uvc::kGetLen;
using usb::uvc::kSetCur;

struct Reply {
  std::uint32_t result = 0;
  std::vector<std::uint8_t> bytes;
};

inline Reply Send(VirtualCamera& camera, const ControlSetup& setup,
                  std::vector<std::uint8_t> out = {}) {
  std::vector<std::uint8_t> buffer = std::move(out);
  // The buffer is exactly wLength long: a shorter payload is zero-filled, a longer one cut, and a
  // read gets zeroed room for the reply.
  buffer.resize(setup.wLength);
  // Starts at an implausible length, so a read whose count is left unset shows up as 65535 bytes.
  std::uint16_t transferred = 0xFFFF;
  Reply reply;
  reply.result = camera.HandleControl(setup, buffer.data(), transferred);
  // Bit 7 marks device-to-host: 0xA1 has it and returns bytes, 0x21 does not, so a Set leaves
  // Reply::bytes empty.
  if (setup.bmRequestType & 0x80) {
    buffer.resize(transferred);
    reply.bytes = buffer;
  }
  return reply;
}

inline std::uint16_t WIndex(std::uint8_t unit) {
  // The unit goes in the high byte and the interface in the low one; unit 3 gives 0x0300 plus the
  // interface number.
  return static_cast<std::uint16_t>(unit << 8 | cameraid::kVideoControlInterface);
}

inline Reply Get(VirtualCamera& camera, std::uint8_t request, std::uint8_t unit,
                 std::uint8_t selector, std::uint16_t length) {
  return Send(camera,
              {0xA1, request, static_cast<std::uint16_t>(selector << 8), WIndex(unit), length});
}

inline Reply Set(VirtualCamera& camera, std::uint8_t unit, std::uint8_t selector,
                 const std::vector<std::uint8_t>& bytes) {
  return Send(camera,
              {0x21, kSetCur, static_cast<std::uint16_t>(selector << 8), WIndex(unit),
               static_cast<std::uint16_t>(bytes.size())},
              bytes);
}

// Unit ids used by the tests, written out so a change in the camera shows.
constexpr std::uint8_t kAit = 3;
constexpr std::uint8_t kTestDebug = 4;
constexpr std::uint8_t kPeripheral = 6;
constexpr std::uint8_t kDeviceInfo = 8;

inline std::uint32_t Mmp(VirtualCamera& camera, std::vector<std::uint8_t> command) {
  return Set(camera, kAit, 4, command).result;
}
inline Reply Status(VirtualCamera& camera) { return Get(camera, kGetCur, kAit, 5, 1); }
// Reads exactly 32 bytes from the pointer, so callers must pad a shorter tail themselves.
inline std::uint32_t Chunk(VirtualCamera& camera, const std::uint8_t* bytes) {
  return Set(camera, kAit, 3, std::vector<std::uint8_t>(bytes, bytes + 32)).result;
}
inline std::uint32_t Reboot(VirtualCamera& camera) {
  return Set(camera, kPeripheral, 17, {1, 0, 0, 0}).result;
}

const std::vector<std::uint8_t> kStartVideo = {1, 0, 0, 1, 0, 0, 0, 0};
const std::vector<std::uint8_t> kFinalizeVideo = {1, 1, 0, 0, 0, 0, 0, 0};
const std::vector<std::uint8_t> kStartBle = {1, 2, 0, 0, 0, 0, 0, 0};
const std::vector<std::uint8_t> kFinalizeBle = {1, 3, 0, 0, 0, 0, 0, 0};

// Sends `payload` in zero-padded 32-byte pieces; the count of accepted writes.
inline std::size_t SendPayload(VirtualCamera& camera, const std::vector<std::uint8_t>& payload) {
  std::size_t accepted = 0;
  for (std::size_t offset = 0; offset < payload.size(); offset += 32) {
    std::uint8_t piece[32] = {};
    // A 70-byte payload goes out as 32, 32 and 6 bytes, the last followed by 26 zeros, and counts
    // as 3 writes.
    const std::size_t n = std::min<std::size_t>(32, payload.size() - offset);
    std::copy(payload.begin() + static_cast<std::ptrdiff_t>(offset),
              payload.begin() + static_cast<std::ptrdiff_t>(offset + n), piece);
    // The refused piece is not counted and nothing after it is sent.
    if (Chunk(camera, piece) != usbresult::kSuccess) break;
    ++accepted;
  }
  return accepted;
}

inline std::unique_ptr<VirtualCamera> CameraFrom(const std::string& entryJson) {
  std::string error;
  CameraState state;
  // Malformed JSON throws from the parser itself; a well-formed entry that ParseCamera refuses
  // throws below with its message.
  if (!Scenario::ParseCamera(nlohmann::json::parse(entryJson), state, error)) {
    throw std::runtime_error("camera entry refused: " + error);
  }
  return std::make_unique<VirtualCamera>(std::move(state));
}

// One descriptor of a walk over device + configuration bytes.
struct Descriptor {
  std::size_t offset = 0;
  std::vector<std::uint8_t> bytes;
  std::uint8_t Type() const { return bytes.size() > 1 ? bytes[1] : 0; }
  std::uint8_t Subtype() const { return bytes.size() > 2 ? bytes[2] : 0; }
  std::uint16_t U16(std::size_t at) const {
    // Little-endian; at() throws on a descriptor too short for the field.
    return static_cast<std::uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
  }
  std::uint32_t U32(std::size_t at) const {
    return static_cast<std::uint32_t>(U16(at)) | static_cast<std::uint32_t>(U16(at + 2)) << 16;
  }
};

// Splits by bLength; stops (and sets `clean` false) on a length of 0/1 or one past the end.
inline std::vector<Descriptor> Walk(const std::vector<std::uint8_t>& bytes, bool& clean) {
  std::vector<Descriptor> out;
  std::size_t offset = 0;
  clean = true;
  while (offset < bytes.size()) {
    const std::uint8_t length = bytes[offset];
    // Descriptors found before the bad length stay in the result, and a length of 0 would
    // otherwise never advance the offset.
    if (length < 2 || offset + length > bytes.size()) {
      clean = false;
      break;
    }
    out.push_back({offset, std::vector<std::uint8_t>(
                               bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                               bytes.begin() + static_cast<std::ptrdiff_t>(offset + length))});
    offset += length;
  }
  return out;
}

// guidExtensionCode as the host's UVC layer turns it into text.
inline std::string GuidText(const Descriptor& unit) {
  // The first three GUID fields are little-endian and the last eight bytes are in order. The text
  // takes 36 characters plus the terminator. The unit must hold at least 20 bytes, as b[19] is
  // read without a check.
  char text[40];
  const auto& b = unit.bytes;
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", unit.U32(4),
                unit.U16(8), unit.U16(10), b[12], b[13], b[14], b[15], b[16], b[17], b[18], b[19]);
  return text;
}

}  // namespace zentrova::platform::virtualbus::cameratest
