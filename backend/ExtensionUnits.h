#pragma once
// The catalogue of the camera's extension-unit controls: units, selectors, lengths, download
// commands and statuses, shared by the three camera tasks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/Guid.h"

namespace zentrova::fwupdate::backend {

// The extension units, by GUID. VID_CAP_EXTENSION_UNIT is AIT_CUSTOM written in another case.
extern const util::guid ZENTROVA_TEST_DEBUG;
extern const util::guid ZENTROVA_DEVICE_INFO;
extern const util::guid AIT_CUSTOM;
extern const util::guid PERIPHERAL_CONTROL;
extern const util::guid VID_CAP_EXTENSION_UNIT;

// One control of an extension unit. `length` is the exact byte count of a version reply and the
// byte count of a write; for AITXU_GET_MMP_RESULT it is the least a reply must carry.
struct XuControl {
  const util::guid* unit;
  std::uint8_t selector;
  std::size_t length;
  const char* name;
};

inline constexpr XuControl IXU_FIRMWARE_VERSION{&ZENTROVA_DEVICE_INFO, 1, 4,
                                                "IXU_FIRMWARE_VERSION"};
inline constexpr XuControl IXU_EEPROM_VERSION{&ZENTROVA_DEVICE_INFO, 3, 2, "IXU_EEPROM_VERSION"};
inline constexpr XuControl IXU_VBLE_VERSION{&ZENTROVA_DEVICE_INFO, 12, 3, "IXU_VBLE_VERSION"};
inline constexpr XuControl TXU_EEPROM_ADDRESS{&ZENTROVA_TEST_DEBUG, 3, 2, "TXU_EEPROM_ADDRESS"};
inline constexpr XuControl TXU_EEPROM_ACCESS{&ZENTROVA_TEST_DEBUG, 4, 1, "TXU_EEPROM_ACCESS"};
inline constexpr XuControl AITXU_SET_FW_DATA{&AIT_CUSTOM, 3, 32, "AITXU_SET_FW_DATA"};
inline constexpr XuControl AITXU_SET_MMP{&AIT_CUSTOM, 4, 8, "AITXU_SET_MMP"};
inline constexpr XuControl AITXU_GET_MMP_RESULT{&AIT_CUSTOM, 5, 1, "AITXU_GET_MMP_RESULT"};
inline constexpr XuControl REBOOT_CONTROL{&PERIPHERAL_CONTROL, 17, 4, "reboot"};

// AITXU_SET_MMP commands.
using MmpCommand = std::array<std::uint8_t, 8>;
inline constexpr MmpCommand kMmpStartVideo{0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
inline constexpr MmpCommand kMmpFinalizeVideo{0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
inline constexpr MmpCommand kMmpStartBle{0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
inline constexpr MmpCommand kMmpFinalizeBle{0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Byte 0 of AITXU_GET_MMP_RESULT. After a start command anything but kMmpStatusOk is a refusal;
// during finalization anything but these two means the camera is still working.
inline constexpr std::uint8_t kMmpStatusOk = 0x00;
inline constexpr std::uint8_t kMmpStatusFailed = 0x82;

inline constexpr std::array<std::uint8_t, 4> kRebootPayload{0x01, 0x00, 0x00, 0x00};

// The piece size of the download channel.
inline constexpr std::size_t kFirmwareChunkSize = 32;

// EEPROM locations.
inline constexpr std::uint16_t kEepromSignatureAddress0 = 0x0000;  // holds 0xAA
inline constexpr std::uint16_t kEepromSignatureAddress1 = 0x0001;  // holds 0x55
inline constexpr std::uint8_t kEepromSignature0 = 0xAA;
inline constexpr std::uint8_t kEepromSignature1 = 0x55;
inline constexpr std::uint16_t kEepromVersionMajorAddress = 0x0010;
inline constexpr std::uint16_t kEepromVersionMinorAddress = 0x000F;
inline constexpr std::uint16_t kEepromBrandAddress = 0x0121;
inline constexpr std::uint8_t kBrandMiravolt = 0xAA;
inline constexpr std::uint8_t kBrandZentrova = 0xBB;
inline constexpr std::uint8_t kBrandUnset = 0x00;

// The camera on the bus, and the hubs below which the tasks leave it alone (the last entry
// only brings the list to the four entries that mean "not below any of these").
inline constexpr std::uint16_t kCameraProductId = 0x0881;
inline const std::vector<std::uint16_t> kExcludedParentProductIds{0x088B, 0x088D, 0x088C, 0xFFFF};

// Log texts that name a control.
std::string ReadFailureText(const XuControl& control);  // "Unable to read XU control '<name>': "
std::string InvalidDataText(
    const XuControl& control);  // "Invalid data while reading XU control '<name>'."
std::string WriteFailureText(const XuControl& control);  // "Unable to write XU control '<name>': "
std::string SetFailureText(const XuControl& control);    // "Unable to set XU control '<name>': "
std::string GetFailureText(const XuControl& control);    // "Unable to get XU control '<name>': "

}  // namespace zentrova::fwupdate::backend
