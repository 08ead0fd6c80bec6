#include "backend/XuReplies.h"

namespace zentrova::fwupdate::backend {

namespace {

// Needs at + 1 to be inside the vector; bytes 64 00 (hex) give 100.
unsigned LittleEndian16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return bytes[at] | static_cast<unsigned>(bytes[at + 1]) << 8;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadVersionReply(uvc::IUvcDevice& device,
                                                          const XuControl& control,
                                                          const TaskLog& log) {
  std::vector<std::uint8_t> reply;
  const util::Result result = device.GetXuControl(*control.unit, control.selector, reply);
  if (!result) {
    log(ReadFailureText(control) + result.ToString(), util::LogLevel::Error);
    return std::nullopt;
  }
  if (reply.size() != control.length) {
    log(InvalidDataText(control), util::LogLevel::Error);
    return std::nullopt;
  }
  return reply;
}

std::string FirmwareVersionText(const std::vector<std::uint8_t>& reply) {
  if (reply.size() != IXU_FIRMWARE_VERSION.length) return {};
  // Bytes 03 02 64 00 (hex) become "2.3.100".
  return std::to_string(reply[1]) + "." + std::to_string(reply[0]) + "." +
         std::to_string(LittleEndian16(reply, 2));
}

std::string EepromVersionText(const std::vector<std::uint8_t>& reply) {
  if (reply.size() != IXU_EEPROM_VERSION.length) return {};
  return std::to_string(reply[1]) + "." + std::to_string(reply[0]);
}

std::string BleVersionText(const std::vector<std::uint8_t>& reply) {
  if (reply.size() != IXU_VBLE_VERSION.length) return {};
  return std::to_string(reply[0]) + "." + std::to_string(LittleEndian16(reply, 1));
}

}  // namespace zentrova::fwupdate::backend
