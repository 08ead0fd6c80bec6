/*
 * Checks the resources of the built bundle rather than any program logic. The English string table
 * is parsed with libplist into a map and compared with two lists of keys, and Info.plist is read
 * through Bundle. A key the program starts to look up has to be added to one of the lists here, or
 * its absence from the table goes unnoticed.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/Bundle.h"

namespace {

using zentrova::platform::Bundle;

// Every text key the program looks up; a missing one would show the bare key to the user.
const char* const kErrorKeys[] = {
    "IDS_ERROR_NO_ENABLED_UPDATES",
    "IDS_ERROR_OLD_FIRMWARE",
    "IDS_ERROR_AUDIO_CODEC_DEVICE_NOT_AVAILABLE",
    "IDS_ERROR_AUDIO_CODEC_SET_DOWNLOAD_MODE_FAIL",
    "IDS_ERROR_AUDIO_CODEC_SEND_SIZE_INFO_FAIL",
    "IDS_ERROR_AUDIO_CODEC_SEND_SIZE_IMAGE_FAIL",
    "IDS_ERROR_AUDIO_CODEC_VERIFY_IMAGE_FAIL",
    "IDS_ERROR_AUDIO_CODEC_RESET_DEVICE_FAIL",
    "IDS_ERROR_AUDIO_CODEC_WAIT_FOR_DEVICE_FAIL",
    "IDS_ERROR_AUDIO_DEVICE_NOT_AVAILABLE",
    "IDS_ERROR_AUDIO_DEVICE_SET_DFU_MODE_FAIL",
    "IDS_ERROR_AUDIO_DEVICE_WAIT_DFU_DEVICE_FAIL",
    "IDS_ERROR_AUDIO_DEVICE_QUERY_DFU_VERSION_FAIL",
    "IDS_ERROR_AUDIO_DEVICE_ERASE_FLASH_FAIL",
    "IDS_ERROR_AUDIO_DEVICE_RESET_DEVICE_FAIL",
    "IDS_ERROR_AUDIO_DEVICE_SEND_SIZE_INFO_FAIL",
    "IDS_ERROR_AUDIO_DEVICE_SEND_IMAGE_FAIL",
    "IDS_ERROR_AUDIO_DEVICE_SET_DOWNLOAD_MODE_FAIL",
    "IDS_ERROR_AUDIO_DEVICE_VERIFY_DATA_FAIL",
    "IDS_ERROR_AUDIO_DEVICE_REENABLE_AUDIOHID_MODE_FAIL",
    "IDS_ERROR_AUDIO_DEVICE_WAIT_AUDIOHID_DEVICE_FAIL",
    "IDS_ERROR_IMAGE_NOT_AVAILABLE",
    "IDS_ERROR_IMAGE_READ_FAIL",
    "IDS_ERROR_VIDEO_DEVICE_NOT_AVAILABLE",
    "IDS_ERROR_VIDEO_DEVICE_INIT_FAIL",
    "IDS_ERROR_VIDEO_DEVICE_SEND_DATA_FAIL",
    "IDS_ERROR_VIDEO_DEVICE_FINALIZE_FAIL",
    "IDS_ERROR_VIDEO_EEPROM_DEVICE_NOT_AVAILABLE",
    "IDS_ERROR_VIDEO_EEPROM_DEVICE_INVALID_DATA",
    "IDS_ERROR_VIDEO_EEPROM_DEVICE_SEND_DATA_FAIL",
    "IDS_ERROR_MULTIPLE_DEVICE_FAIL",
    "IDS_UPDATE_ERROR_MIRACAST_DEVICE_NOT_AVAILABLE",
    "IDS_UPDATE_ERROR_MASS_STORAGE_DEVICE_NOT_AVAILABLE",
    "IDS_UPDATE_ERROR_FAILED_DEVICE_MODE_CHANGE",
    "IDS_UPDATE_ERROR_SET_MASS_STORAGE_MODE_FAIL",
    "IDS_UPDATE_ERROR_SEARCH_MASS_STORAGE_DRIVE_FAIL",
    "IDS_UPDATE_ERROR_MASS_STORAGE_WRITE_FAIL",
    "IDS_UPDATE_ERROR_POWERLEVEL",
    "IDS_UPDATE_ERROR_UPDATE_CHECK_FAIL",
    "IDS_UPDATE_ERROR_VERSIONINFO_READ_ERROR",
    "IDS_HOST_BATTERY_LEVEL",
    "IDS_ERROR_TARGET_DEVICE_VERSION_MISMATCH",
    "IDS_UPDATE_ERROR_SEND_IMAGE_AUTHENTICATION_ERROR",
};
// These need a non-empty text, but unlike the error keys they may equal it: "Cancel" can well be
// its own English text.
const char* const kWindowKeys[] = {
    "IDS_VERSION_UNKNOWN",
    "IDS_VERSION_TARGETNEWER",
    "IDS_VERSION_SAME",
    "IDS_VERSION_SOURCENEWER",
    "FirmwareUpdate",
    "Name",
    "CurrentVersion",
    "Update",
    "IDS_DEVICE_NOT_FOUND",
    "ImageNotFound",
    "IDS_UPDATE_RECOMMENDED",
    "ReleaseNotes",
    "FirmwareUpToDate",
    "UpToDate",
    "Info",
    "Never",
    "UpdateLater",
    "UpdateNow",
    "Confirm",
    "Cancel",
    "Close",
    "Retry",
    "Agree",
    "Disagree",
    "NeverUpdateWarning",
    "ZentrovaSupportPage",
    "UpdateLaterMessage",
    "UpdateLaterOneHour",
    "UpdateLaterOneDay",
    "UpdateLaterOneWeek",
    "Later",
    "NoticeTitle",
    "NoticeMessage",
    "UpdateInProgress",
    "Updating",
    "CurrentOperation",
    "TotalProgress",
    "UpdateCompleted",
    "ToContinueUpdating",
    "QueryingDevice",
    "UploadQuestionTitle",
    "UploadQuestionMessage",
    "UploadSending",
};

// Returns an empty map when the file is missing or cannot be parsed, which the caller reports as
// one clear failure instead of one for each key.
std::map<std::string, std::string> EnglishTable() {
  std::ifstream in(std::string(ZOVA_BUILD_BUNDLE_DIR) + "/en.lproj/Localizable.strings");
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::map<std::string, std::string> table;
  // Has to start as null: the return code of the parser is not looked at, so a root that is still
  // null is the sign of failure, also for the empty data of a missing file.
  plist_t root = nullptr;
  plist_from_xml(data.data(), static_cast<uint32_t>(data.size()), &root);
  if (root == nullptr) return table;
  plist_dict_iter iter = nullptr;
  plist_dict_new_iter(root, &iter);
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    // Hands out an allocated copy of the key, which is freed below, but only a reference to the
    // value, which stays owned by root. A null key marks the end of the dictionary.
    plist_dict_next_item(root, iter, &key, &value);
    if (key == nullptr) break;
    char* text = nullptr;
    // The text stays null for a value of another type. The entry then gets a marker instead of
    // being left out, so the test can tell a wrong type from a missing key; freeing the null
    // pointer does nothing.
    if (plist_get_node_type(value) == PLIST_STRING) plist_get_string_val(value, &text);
    table[key] = text != nullptr ? text : "<not a string>";
    std::free(text);
    std::free(key);
  }
  // The iterator is a separate allocation that plist_free does not release.
  std::free(iter);
  plist_free(root);
  return table;
}

TEST(Resources, EnglishTableHasATextForEveryKey) {
  std::map<std::string, std::string> table = EnglishTable();
  ASSERT_FALSE(table.empty()) << "en.lproj/Localizable.strings is missing or not a property list";
  std::vector<std::string> keys(std::begin(kErrorKeys), std::end(kErrorKeys));
  keys.insert(keys.end(), std::begin(kWindowKeys), std::end(kWindowKeys));
  // The fatal check on a missing key ends the test at the first one, before the iterator is
  // dereferenced. So when the loop completes, every key is in the table, and the lookups by
  // operator[] after it add no empty entries.
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    auto it = table.find(key);
    ASSERT_NE(it, table.end());
    EXPECT_FALSE(it->second.empty());
    EXPECT_NE(it->second, "<not a string>");
  }
  // The error texts are sentences for the user, never the key itself.
  for (const char* key : kErrorKeys) EXPECT_NE(table[key], key);
}

// The name and "Web Support" must match exactly. The two version values only have to be present
// and not empty, so a new version number needs no change here.
TEST(Resources, InfoPlistCarriesTheBundleValues) {
  Bundle bundle(ZOVA_BUILD_BUNDLE_DIR);
  EXPECT_EQ(bundle.InfoString("CFBundleName"), "ZovaFWUpdate");
  EXPECT_EQ(bundle.InfoString("Web Support"), "0");
  std::optional<std::string> shortVersion = bundle.InfoString("CFBundleShortVersionString");
  std::optional<std::string> version = bundle.InfoString("CFBundleVersion");
  // Guards the dereferences below, as an absent key leaves the optional empty.
  ASSERT_TRUE(shortVersion && version);
  EXPECT_FALSE(shortVersion->empty());
  EXPECT_FALSE(version->empty());
}

}  // namespace
