#pragma once
// The error codes the camera tasks set.
namespace zentrova::fwupdate::backend::errorcode {

inline constexpr int kNone = -1;
inline constexpr int kImageNotAvailable = 122;         // IDS_ERROR_IMAGE_NOT_AVAILABLE
inline constexpr int kImageReadFail = 123;             // IDS_ERROR_IMAGE_READ_FAIL
inline constexpr int kVideoDeviceNotAvailable = 124;   // IDS_ERROR_VIDEO_DEVICE_NOT_AVAILABLE
inline constexpr int kVideoDeviceInitFail = 125;       // IDS_ERROR_VIDEO_DEVICE_INIT_FAIL
inline constexpr int kVideoDeviceSendDataFail = 126;   // IDS_ERROR_VIDEO_DEVICE_SEND_DATA_FAIL
inline constexpr int kVideoDeviceFinalizeFail = 127;   // IDS_ERROR_VIDEO_DEVICE_FINALIZE_FAIL
inline constexpr int kEepromDeviceNotAvailable = 128;  // IDS_ERROR_VIDEO_EEPROM_DEVICE_NOT_AVAILABLE
inline constexpr int kEepromDeviceInvalidData = 129;   // IDS_ERROR_VIDEO_EEPROM_DEVICE_INVALID_DATA
inline constexpr int kBleDeviceNotAvailable = 229;     // has no text key

}  // namespace zentrova::fwupdate::backend::errorcode
