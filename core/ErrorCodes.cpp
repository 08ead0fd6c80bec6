#include "core/ErrorCodes.h"

#include <algorithm>

#include "core/TaskRegistry.h"
#include "platform/Bundle.h"

namespace zentrova::util {

namespace {

// The codes of no particular task. The named codes stand by their names, so that a name and its
// key cannot part.
const std::vector<std::pair<int, std::string>>& GeneralKeys() {
  static const std::vector<std::pair<int, std::string>> kKeys = {
      {errorcode::kNoEnabledUpdates, "IDS_ERROR_NO_ENABLED_UPDATES"},
      {101, "IDS_ERROR_OLD_FIRMWARE"},
      {102, "IDS_ERROR_AUDIO_CODEC_DEVICE_NOT_AVAILABLE"},
      {103, "IDS_ERROR_AUDIO_CODEC_SET_DOWNLOAD_MODE_FAIL"},
      {104, "IDS_ERROR_AUDIO_CODEC_SEND_SIZE_INFO_FAIL"},
      {105, "IDS_ERROR_AUDIO_CODEC_SEND_SIZE_IMAGE_FAIL"},
      {106, "IDS_ERROR_AUDIO_CODEC_VERIFY_IMAGE_FAIL"},
      {107, "IDS_ERROR_AUDIO_CODEC_RESET_DEVICE_FAIL"},
      {108, "IDS_ERROR_AUDIO_CODEC_WAIT_FOR_DEVICE_FAIL"},
      {109, "IDS_ERROR_AUDIO_DEVICE_NOT_AVAILABLE"},
      {110, "IDS_ERROR_AUDIO_DEVICE_SET_DFU_MODE_FAIL"},
      {111, "IDS_ERROR_AUDIO_DEVICE_WAIT_DFU_DEVICE_FAIL"},
      {112, "IDS_ERROR_AUDIO_DEVICE_QUERY_DFU_VERSION_FAIL"},
      {113, "IDS_ERROR_AUDIO_DEVICE_ERASE_FLASH_FAIL"},
      {114, "IDS_ERROR_AUDIO_DEVICE_RESET_DEVICE_FAIL"},
      {115, "IDS_ERROR_AUDIO_DEVICE_SEND_SIZE_INFO_FAIL"},
      {116, "IDS_ERROR_AUDIO_DEVICE_SEND_IMAGE_FAIL"},
      {117, "IDS_ERROR_AUDIO_DEVICE_SET_DOWNLOAD_MODE_FAIL"},
      {118, "IDS_ERROR_AUDIO_DEVICE_SEND_IMAGE_FAIL"},  // shares the text of 116
      {119, "IDS_ERROR_AUDIO_DEVICE_VERIFY_DATA_FAIL"},
      {120, "IDS_ERROR_AUDIO_DEVICE_REENABLE_AUDIOHID_MODE_FAIL"},
      {121, "IDS_ERROR_AUDIO_DEVICE_WAIT_AUDIOHID_DEVICE_FAIL"},
      {errorcode::kImageNotAvailable, "IDS_ERROR_IMAGE_NOT_AVAILABLE"},
      {errorcode::kImageReadFail, "IDS_ERROR_IMAGE_READ_FAIL"},
      // 124..130 belong to the camera tasks, which bring them with their descriptions.
      {errorcode::kMultipleDeviceFail, "IDS_ERROR_MULTIPLE_DEVICE_FAIL"},
      {212, "IDS_UPDATE_ERROR_MIRACAST_DEVICE_NOT_AVAILABLE"},
      {213, "IDS_UPDATE_ERROR_MASS_STORAGE_DEVICE_NOT_AVAILABLE"},
      {214, "IDS_UPDATE_ERROR_FAILED_DEVICE_MODE_CHANGE"},
      {215, "IDS_UPDATE_ERROR_SET_MASS_STORAGE_MODE_FAIL"},
      {216, "IDS_UPDATE_ERROR_SEARCH_MASS_STORAGE_DRIVE_FAIL"},
      {217, "IDS_UPDATE_ERROR_MASS_STORAGE_WRITE_FAIL"},
      {218, "IDS_UPDATE_ERROR_POWERLEVEL"},
      {219, "IDS_UPDATE_ERROR_UPDATE_CHECK_FAIL"},
      {220, "IDS_UPDATE_ERROR_VERSIONINFO_READ_ERROR"},
      {errorcode::kHostBatteryLevel, "IDS_HOST_BATTERY_LEVEL"},
      {errorcode::kDeviceVersionMismatch, "IDS_ERROR_TARGET_DEVICE_VERSION_MISMATCH"},
      {228, "IDS_UPDATE_ERROR_SEND_IMAGE_AUTHENTICATION_ERROR"},
  };
  return kKeys;
}

}  // namespace

std::vector<std::pair<int, std::string>> ErrorCodeKeys() {
  std::vector<std::pair<int, std::string>> keys = GeneralKeys();
  for (const fwupdate::TaskDescription& task : fwupdate::TaskRegistry::Main().All()) {
    keys.insert(keys.end(), task.errorCodes.begin(), task.errorCodes.end());
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::optional<std::string> ErrorCodeKey(int code) {
  const auto& keys = GeneralKeys();
  const auto it =
      std::lower_bound(keys.begin(), keys.end(), code,
                       [](const auto& entry, int value) { return entry.first < value; });
  if (it != keys.end() && it->first == code) return it->second;
  return fwupdate::TaskRegistry::Main().ErrorCodeKey(code);
}

bool GetErrorCodeDescription(int code, std::string& text) {
  const std::optional<std::string> key = ErrorCodeKey(code);
  // Leaves before `text` is written, so a caller can preset a fallback sentence and keep it when
  // the code is unknown.
  if (!key) return false;
  text = platform::Bundle::Main().LocalizedString(*key);
  // True means only that the code has a key; the text may still be the bare key if the string
  // table lacks it.
  return true;
}

}  // namespace zentrova::util
