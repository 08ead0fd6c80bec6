#pragma once
// The error codes that more than one file sets or tests, by name. They sit at the bottom because
// the host power check in device/ sets one; core/ErrorCodes.h maps the codes to their texts.
namespace zentrova::util::errorcode {

// No code: nothing has failed (or the run is still going).
inline constexpr int kNone = -1;

// Set by the controller.
inline constexpr int kNoEnabledUpdates = 100;    // IDS_ERROR_NO_ENABLED_UPDATES
inline constexpr int kMultipleDeviceFail = 131;  // IDS_ERROR_MULTIPLE_DEVICE_FAIL
// A device back from its update does not show the image's version.
inline constexpr int kDeviceVersionMismatch = 227;  // IDS_ERROR_TARGET_DEVICE_VERSION_MISMATCH
// The Miracast receiver's task asks for one more run with it; it has no text.
inline constexpr int kMiracastRetry = 226;

// Set by the host power check, taken over by the controller.
inline constexpr int kHostBatteryLevel = 223;  // IDS_HOST_BATTERY_LEVEL

// Set by the camera tasks.
inline constexpr int kImageNotAvailable = 122;        // IDS_ERROR_IMAGE_NOT_AVAILABLE
inline constexpr int kImageReadFail = 123;            // IDS_ERROR_IMAGE_READ_FAIL
inline constexpr int kVideoDeviceNotAvailable = 124;  // IDS_ERROR_VIDEO_DEVICE_NOT_AVAILABLE
inline constexpr int kVideoDeviceInitFail = 125;      // IDS_ERROR_VIDEO_DEVICE_INIT_FAIL
inline constexpr int kVideoDeviceSendDataFail = 126;  // IDS_ERROR_VIDEO_DEVICE_SEND_DATA_FAIL
inline constexpr int kVideoDeviceFinalizeFail = 127;  // IDS_ERROR_VIDEO_DEVICE_FINALIZE_FAIL
inline constexpr int kEepromNotAvailable = 128;       // IDS_ERROR_VIDEO_EEPROM_DEVICE_NOT_AVAILABLE
inline constexpr int kEepromInvalidData = 129;        // IDS_ERROR_VIDEO_EEPROM_DEVICE_INVALID_DATA
inline constexpr int kEepromSendDataFail = 130;     // IDS_ERROR_VIDEO_EEPROM_DEVICE_SEND_DATA_FAIL
inline constexpr int kBleDeviceNotAvailable = 229;  // IDS_ERROR_VIDEO_BLE_DEVICE_NOT_AVAILABLE

}  // namespace zentrova::util::errorcode
