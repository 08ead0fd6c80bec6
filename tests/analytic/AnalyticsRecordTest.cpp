/*
 * Checks the text pieces of an analytics record one by one, then the ten-field record made from
 * them. Times are fixed offsets from one UTC moment, and the tests that compare local times set
 * the time zone first, so the machine's own zone has no influence. That setting holds for the
 * whole process and is not put back, so a new test that compares local times must set its own.
 */
#include "analytic/AnalyticsRecord.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "analytic/UploadNaming.h"

namespace zentrova::analytic {
namespace {

void SetTimeZone(const char* zone) {
  // The environment change alone is not enough: tzset() makes the C library read TZ again.
  setenv("TZ", zone, 1);
  tzset();
}

constexpr std::time_t kMay17At140501Utc = 1715954701;

TEST(Edition, BrandPrefixAndReleaseName) {
  struct Case {
    std::optional<bool> brand;
    bool web;
    const char* edition;
  };
  // The brand has three states: unset gives unknownbrand, false zentrova and true miravolt. The
  // web flag alone picks the ending.
  const Case cases[] = {
      {std::nullopt, false, "unknownbrand_FirmwareUpdate_Oriane"},
      {std::nullopt, true, "unknownbrand_FirmwareUpdate_WebRelease"},
      {false, false, "zentrova_FirmwareUpdate_Oriane"},
      {false, true, "zentrova_FirmwareUpdate_WebRelease"},
      {true, false, "miravolt_FirmwareUpdate_Oriane"},
      {true, true, "miravolt_FirmwareUpdate_WebRelease"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Edition(c.brand, c.web), c.edition);
  }
}

TEST(Duration, WholeSecondsOrZeroWhenATimeIsMissing) {
  EXPECT_EQ(Duration(0, 0), "0");                  // no update run
  // The end is the base moment plus 245 seconds, so a missing start must give 0 and not the raw
  // end time.
  EXPECT_EQ(Duration(0, 1715954946), "0");         // no start recorded
  EXPECT_EQ(Duration(kMay17At140501Utc, 0), "0");  // started, never reached 100
  EXPECT_EQ(Duration(kMay17At140501Utc, kMay17At140501Utc + 245), "245");
  EXPECT_EQ(Duration(kMay17At140501Utc, kMay17At140501Utc), "0");
}

TEST(LocalTimeText, UsesTheLocalTimeZone) {
  SetTimeZone("UTC0");
  EXPECT_EQ(LocalTimeText(kMay17At140501Utc), "2024-05-17 14:05:01");
  // POSIX counts TZ offsets westwards, so -2 means two hours ahead of UTC and 14:05:01 turns into
  // 16:05:01.
  SetTimeZone("XYZ-2");  // two hours east of UTC, no tz database needed
  EXPECT_EQ(LocalTimeText(kMay17At140501Utc), "2024-05-17 16:05:01");
}

TEST(HostSystem, MacOsPrefixEvenWithoutAVersion) {
  EXPECT_EQ(HostSystem("Debian GNU/Linux 12 (bookworm)"), "Mac OS Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(HostSystem(""), "Mac OS ");
}

TEST(RecordFields, TenFieldsInOrderWithTheDetailsOfACompletedUpdate) {
  SetTimeZone("UTC0");
  RecordInputs in;
  in.mappedVersion = "1.2";
  in.nodeId = "N";
  in.result = "Success";
  // 60 seconds before the base moment gives 14:04:01, and 300 seconds after it gives 14:10:01 for
  // the send time.
  in.createdTime = kMay17At140501Utc - 60;
  in.sendTime = kMay17At140501Utc + 300;
  in.miravoltBrand = false;
  in.webSupport = true;
  in.hostVersion = "Debian GNU/Linux 12 (bookworm)";
  in.currentKey = "0881_ca_2.2.100";
  in.targetKey = "0881_ca_2.3.159";
  in.updateStartTime = kMay17At140501Utc;
  in.updateEndTime = kMay17At140501Utc + 245;
  in.bucket = "B";
  // Built by the naming code itself, so the last expected field also pins the folder order and the
  // file name inside the key.
  in.objectKey = ObjectKey("Success", {"F", "2024", "05", "17", "14"}, "N", "1.2");
  const std::vector<std::string> expected = {
      "CORSO CAMERA",
      "FirmwareUpdate",
      "1.2",
      "N",
      "Success",
      "2024-05-17 14:04:01",
      "2024-05-17 14:10:01",
      "zentrova_FirmwareUpdate_WebRelease",
      "Mac OS Debian GNU/Linux 12 (bookworm)",
      ("currentversion|0881_ca_2.2.100|targetversion|0881_ca_2.3.159|result|Success|duration|245|"
       "debuglog|B/CORSO CAMERA/Success/2024/05/17/14/N/MAC_N_v1.2_Success_F"),
  };
  EXPECT_EQ(RecordFields(in), expected);
}

TEST(RecordFields, MissingKeysAndTimesLeaveTheirPlacesEmptyOrZero) {
  // The time fields, 5 and 6, are not compared below, so this test needs no time zone.
  RecordInputs in;
  in.result = "UpdateLater1Week";
  in.bucket = "B";
  in.objectKey = "K";
  const auto fields = RecordFields(in);
  // An assertion, because indexing a shorter vector below would be undefined behaviour.
  ASSERT_EQ(fields.size(), 10u);
  EXPECT_EQ(fields[7], "unknownbrand_FirmwareUpdate_Oriane");
  EXPECT_EQ(fields[8], "Mac OS ");
  EXPECT_EQ(fields[9],
            "currentversion||targetversion||result|UpdateLater1Week|duration|0|debuglog|B/K");
}

}  // namespace
}  // namespace zentrova::analytic
