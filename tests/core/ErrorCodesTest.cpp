#include "core/ErrorCodes.h"

#include <gtest/gtest.h>

#include <set>

#include "backend/CameraTasks.h"
#include "tests/core/TempBundle.h"

namespace zentrova::util {
namespace {

// The camera tasks bring their own codes (124..130) with their registration.
void RegisterCameraTasks() { fwupdate::backend::CameraTasks(); }

// The named codes without a key reach the user only as numbers: they keep them. (The keyed
// ones are held to theirs by the key table below.)
static_assert(errorcode::kNone == -1);
static_assert(errorcode::kMiracastRetry == 226);

TEST(ErrorCodeKey, MapsTheKnownCodes) {
  RegisterCameraTasks();
  const struct {
    int code;
    const char* key;
  } cases[] = {
      {100, "IDS_ERROR_NO_ENABLED_UPDATES"},
      {101, "IDS_ERROR_OLD_FIRMWARE"},
      {108, "IDS_ERROR_AUDIO_CODEC_WAIT_FOR_DEVICE_FAIL"},
      {116, "IDS_ERROR_AUDIO_DEVICE_SEND_IMAGE_FAIL"},
      {117, "IDS_ERROR_AUDIO_DEVICE_SET_DOWNLOAD_MODE_FAIL"},
      {118, "IDS_ERROR_AUDIO_DEVICE_SEND_IMAGE_FAIL"},
      {121, "IDS_ERROR_AUDIO_DEVICE_WAIT_AUDIOHID_DEVICE_FAIL"},
      {122, "IDS_ERROR_IMAGE_NOT_AVAILABLE"},
      {123, "IDS_ERROR_IMAGE_READ_FAIL"},
      {124, "IDS_ERROR_VIDEO_DEVICE_NOT_AVAILABLE"},
      {125, "IDS_ERROR_VIDEO_DEVICE_INIT_FAIL"},
      {126, "IDS_ERROR_VIDEO_DEVICE_SEND_DATA_FAIL"},
      {127, "IDS_ERROR_VIDEO_DEVICE_FINALIZE_FAIL"},
      {128, "IDS_ERROR_VIDEO_EEPROM_DEVICE_NOT_AVAILABLE"},
      {129, "IDS_ERROR_VIDEO_EEPROM_DEVICE_INVALID_DATA"},
      {130, "IDS_ERROR_VIDEO_EEPROM_DEVICE_SEND_DATA_FAIL"},
      {131, "IDS_ERROR_MULTIPLE_DEVICE_FAIL"},
      {212, "IDS_UPDATE_ERROR_MIRACAST_DEVICE_NOT_AVAILABLE"},
      {218, "IDS_UPDATE_ERROR_POWERLEVEL"},
      {220, "IDS_UPDATE_ERROR_VERSIONINFO_READ_ERROR"},
      {223, "IDS_HOST_BATTERY_LEVEL"},
      {227, "IDS_ERROR_TARGET_DEVICE_VERSION_MISMATCH"},
      {228, "IDS_UPDATE_ERROR_SEND_IMAGE_AUTHENTICATION_ERROR"},
      // The BLE controller missing: a key of our own, so that the failed page says why.
      {229, "IDS_ERROR_VIDEO_BLE_DEVICE_NOT_AVAILABLE"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorCodeKey(c.code), c.key) << c.code;
}

TEST(ErrorCodeKey, CoversExactlyTheTwoRangesAndTheBleController) {
  RegisterCameraTasks();
  std::set<int> expected;
  for (int code = 100; code <= 131; ++code) expected.insert(code);
  for (int code = 212; code <= 220; ++code) expected.insert(code);
  expected.insert({223, 227, 228, 229});

  for (int code = -2; code <= 300; ++code) {
    EXPECT_EQ(ErrorCodeKey(code).has_value(), expected.count(code) == 1) << code;
  }
  std::set<int> listed;
  for (const auto& [code, key] : ErrorCodeKeys()) {
    listed.insert(code);
    EXPECT_EQ(key.rfind("IDS_", 0), 0u) << code;
  }
  EXPECT_EQ(listed, expected);
}

TEST(GetErrorCodeDescription, LooksTheKeyUpInTheMainBundle) {
  RegisterCameraTasks();
  testing::TempBundle bundle;
  bundle.WriteStrings({{"IDS_ERROR_IMAGE_READ_FAIL", "The firmware image could not be read."},
                       {"IDS_ERROR_AUDIO_DEVICE_SEND_IMAGE_FAIL", "Sending the image failed."}});

  std::string text;
  ASSERT_TRUE(GetErrorCodeDescription(123, text));
  EXPECT_EQ(text, "The firmware image could not be read.");

  std::string text116;
  std::string text118;
  ASSERT_TRUE(GetErrorCodeDescription(116, text116));
  ASSERT_TRUE(GetErrorCodeDescription(118, text118));
  EXPECT_EQ(text116, "Sending the image failed.");
  EXPECT_EQ(text118, text116);

  // A key the table lacks comes back as the key itself.
  ASSERT_TRUE(GetErrorCodeDescription(124, text));
  EXPECT_EQ(text, "IDS_ERROR_VIDEO_DEVICE_NOT_AVAILABLE");
}

TEST(GetErrorCodeDescription, LeavesTheTextAloneForCodesWithoutKey) {
  testing::TempBundle bundle;
  bundle.WriteStrings({{"IDS_ERROR_NO_ENABLED_UPDATES", "Nothing to update."}});
  for (int code : {-1, 0, 99, 132, 211, 221, 222, 224, 225, 226, 230}) {
    std::string text = "untouched";
    EXPECT_FALSE(GetErrorCodeDescription(code, text)) << code;
    EXPECT_EQ(text, "untouched") << code;
  }
}

}  // namespace
}  // namespace zentrova::util
