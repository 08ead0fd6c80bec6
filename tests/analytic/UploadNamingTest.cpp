/*
 * Checks the functions that turn an exit code, a log path and a home directory into result text,
 * object key, bucket and stream. They are called directly, without the fake endpoints; only the
 * file helpers of FakeAws.h are used. The key is built from the parts that the file name yields,
 * so the two layouts belong together.
 */
#include "analytic/UploadNaming.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "FakeAws.h"

namespace zentrova::analytic {
namespace {

TEST(ResultText, NamesEveryExitCodeOfTheWindow) {
  // 4, 20, 24 and -1 lie just outside the known codes 0 to 3 and 21 to 23. Codes 2 and 23 share
  // one text.
  const std::pair<int, const char*> cases[] = {
      {0, "Success"},         {1, "Failure"},          {2, "UpdateLater1Week"},  {3, "NeverUpdate"},
      {21, "UpdateLater1Hr"}, {22, "UpdateLater1Day"}, {23, "UpdateLater1Week"}, {4, "Unknown"},
      {20, "Unknown"},        {24, "Unknown"},         {-1, "Unknown"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(ResultText(code), text) << "exit code " << code;
}

struct NameCase {
  const char* path;
  LogFileParts parts;
};

TEST(SplitLogFileName, TakesThePartsAtTheirPlacesAndNeverReadsPastTheEnd) {
  // Offsets count from behind the last "_": year 0-3, month 4-5, day 6-7, hour 10-11, with "at"
  // skipped. A part cut short is dropped whole: "2024051" gives month "05" and no day. In the last
  // case "logs/update.log" is cut the same way, while the file name still starts after the last
  // "/".
  const NameCase cases[] = {
      {"/home/u/Library/Logs/ZentrovaDFU/Zova Update_20240517at140501.log",
       {"Zova Update_20240517at140501.log", "2024", "05", "17", "14"}},
      {"Zova_20991231at235959.log", {"Zova_20991231at235959.log", "2099", "12", "31", "23"}},
      // Shorter than the pattern: what is there is taken, what is not stays empty.
      {"/logs/Zova_2024051", {"Zova_2024051", "2024", "05", "", ""}},
      {"/logs/Zova_20240517at1", {"Zova_20240517at1", "2024", "05", "17", ""}},
      {"/logs/Zova_", {"Zova_", "", "", "", ""}},
      {"/logs/Zova.log", {"Zova.log", "", "", "", ""}},
      {"no-slash_20240517at140501.log",
       {"no-slash_20240517at140501.log", "2024", "05", "17", "14"}},
      {"", {"", "", "", "", ""}},
      {"/", {"", "", "", "", ""}},
      {"_", {"_", "", "", "", ""}},
      // The last "_" counts wherever it is, also in a directory name.
      {"/my_logs/update.log", {"update.log", "logs", "/u", "pd", "e."}},
  };
  for (const auto& c : cases) {
    const LogFileParts parts = SplitLogFileName(c.path);
    EXPECT_EQ(parts.fileName, c.parts.fileName) << c.path;
    EXPECT_EQ(parts.year, c.parts.year) << c.path;
    EXPECT_EQ(parts.month, c.parts.month) << c.path;
    EXPECT_EQ(parts.day, c.parts.day) << c.path;
    EXPECT_EQ(parts.hour, c.parts.hour) << c.path;
  }
}

TEST(ObjectKey, FollowsTheStoreLayout) {
  // One-letter names make each part's place in the key easy to see.
  const LogFileParts parts{"F", "2024", "05", "17", "14"};
  EXPECT_EQ(ObjectKey("Success", parts, "N", "1.2"),
            "CORSO CAMERA/Success/2024/05/17/14/N/MAC_N_v1.2_Success_F");
  // Without a node id the places stay, empty.
  EXPECT_EQ(ObjectKey("Failure", parts, "", "Unknown"),
            "CORSO CAMERA/Failure/2024/05/17/14//MAC__vUnknown_Failure_F");
}

TEST(Destinations, DevelopmentAddsDevToBucketAndStream) {
  const auto release = ChooseDestinations("corso-logs", false);
  EXPECT_EQ(release.bucket, "corso-logs");
  EXPECT_EQ(release.stream, "vc-oriane-eventapp-stream");
  const auto development = ChooseDestinations("corso-logs", true);
  EXPECT_EQ(development.bucket, "corso-logs-dev");
  EXPECT_EQ(development.stream, "vc-oriane-eventapp-stream-dev");
}

TEST(Destinations, TheMarkerFileInDocumentsSelectsDevelopment) {
  // A new directory without a Documents folder, so the first check also covers a missing folder.
  const testing::TempDirectory home;
  EXPECT_FALSE(IsDevelopmentHost(home.Path()));
  // A marker elsewhere does not count.
  testing::WriteFile(home.Path() + "/s3bucket.txt", "");
  testing::WriteFile(home.Path() + "/Documents/other.txt", "");
  EXPECT_FALSE(IsDevelopmentHost(home.Path()));
  // Only its existence counts, not what it holds.
  testing::WriteFile(home.Path() + "/Documents/s3bucket.txt", "");
  EXPECT_TRUE(IsDevelopmentHost(home.Path()));
  // Without a home directory the answer is release.
  EXPECT_FALSE(IsDevelopmentHost(""));
}

}  // namespace
}  // namespace zentrova::analytic
