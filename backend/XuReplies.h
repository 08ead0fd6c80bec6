#pragma once
// Reading the camera's version controls and turning their replies into version texts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/ExtensionUnits.h"
#include "backend/TaskLog.h"
#include "device/IUvcDevice.h"

namespace zentrova::fwupdate::backend {

// Reads a version control and checks the reply has exactly the control's length. Logs the
// control's read-failure or invalid-data text at error level and answers nothing otherwise.
std::optional<std::vector<std::uint8_t>> ReadVersionReply(uvc::IUvcDevice& device,
                                                          const XuControl& control,
                                                          const TaskLog& log);

// IXU_FIRMWARE_VERSION (4 bytes: minor, major, build u16 LE) as "major.minor.build".
std::string FirmwareVersionText(const std::vector<std::uint8_t>& reply);
// IXU_EEPROM_VERSION (2 bytes: minor, major) as "major.minor".
std::string EepromVersionText(const std::vector<std::uint8_t>& reply);
// IXU_VBLE_VERSION (3 bytes: major, minor u16 LE) as "major.minor".
std::string BleVersionText(const std::vector<std::uint8_t>& reply);

}  // namespace zentrova::fwupdate::backend
