/*
 * Runs SendDebuglog against a local fake of S3 and Firehose and checks the stored object, the
 * record and the log lines. The fixture builds a request that is ready to send; a test changes
 * what its case needs, calls SendDebuglog once and then reads the fake's journal and the recorder.
 * The order under test is upload first, record second, with the record sent only after an accepted
 * upload. The last suite repeats the run with settings loaded from a file and searches its traces
 * for the secret.
 */
#include "analytic/DebugLogUpload.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>

#include "FakeAws.h"
#include "LogRecorder.h"

namespace zentrova::analytic {
namespace {

using ::testing::ElementsAre;
using testing::FakeAws;
using ::testing::HasSubstr;
using ::testing::Not;

// 2024-05-17 14:05:01 UTC, the same moment that kLogName spells out, so the key's date folders and
// the record's created time agree.
constexpr std::time_t kMay17At140501Utc = 1715954701;
constexpr char kLogName[] = "Zova Update_20240517at140501.log";
using testing::kNotSent;
using testing::kRecordNotSent;
using testing::kRecordSent;
using testing::kSent;

class SendDebuglogTest : public ::testing::Test {
 protected:
  SendDebuglogTest() {
    // A proxy taken from the caller's environment could draw the requests away from the local
    // endpoint.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy"}) {
      environment.Unset(name);
    }
    // With the zone fixed to UTC the expected time texts hold on any machine; tzset makes the C
    // library take up the new TZ.
    environment.Set("TZ", "UTC0");
    tzset();
    logFile = home.Path() + "/Library/Logs/ZentrovaDFU/" + kLogName;
    testing::WriteFile(logFile, "[2024-05-17 14:05:01] Info     Update started.\n");
    request.logFile = logFile;
    request.settings = aws.Settings();
    request.nodeId = "564D1E2A-0B7F-4C4B-9A49-2E3A1B2C3D4E";
    request.hostVersion = "Debian GNU/Linux 12 (bookworm)";
    // A home of its own keeps a marker file in the real user's Documents from switching the tests
    // to the development bucket.
    request.homeDirectory = home.Path();
    // 400 s after the creation time: 14:05:01 + 6 min 40 s = 14:11:41 in the record.
    request.sendTime = kMay17At140501Utc + 400;
    request.createdTime = kMay17At140501Utc;
  }

  // A completed update of 245 s from video 2.2.100 to 2.3.159, mapped system version 1.2.
  void CompletedUpdate() {
    request.exitCode = 0;
    request.mappedVersion = "1.2";
    request.miravoltBrand = false;
    request.updateStartTime = kMay17At140501Utc + 60;
    // The duration is end minus start, 305 - 60 = 245; the 60 s between log creation and update
    // start do not count.
    request.updateEndTime = kMay17At140501Utc + 305;
    request.currentVersionKey = "0881_ca_2.2.100";
    request.targetVersionKey = "0881_ca_2.3.159";
  }

  std::vector<std::string> RecordFields() const { return aws.RecordFields(); }

  // Declared first and so destroyed last: the old environment comes back only after the fake, the
  // directory and the recorder are gone.
  testing::ScopedEnvironment environment;
  FakeAws aws;
  testing::TempDirectory home;
  std::string logFile;
  DebugLogRequest request;
  testing::LogRecorder log;
};

TEST_F(SendDebuglogTest, UploadsTheLogThenSendsItsRecord) {
  CompletedUpdate();
  ASSERT_TRUE(SendDebuglog(request, log.Sink()));
  // ElementsAre also fixes the order and allows no further Info line: the upload is reported
  // before the record.
  EXPECT_THAT(log.Messages(UploadLogLevel::Info), ElementsAre(kSent, kRecordSent));

  const std::string node = *request.nodeId;
  // The node id stands in the key twice, as a folder and in the file name; the result text does
  // too.
  const std::string key =
      "CORSO CAMERA/Success/2024/05/17/14/" + node + "/MAC_" + node + "_v1.2_Success_" + kLogName;
  // The size is asserted before objects[0] is read, so a missing request ends the test instead of
  // indexing an empty vector.
  const auto objects = aws.Requests("s3");
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]["verdict"], "ok");
  EXPECT_EQ(objects[0]["bucket"], "zova-logs-test");
  EXPECT_EQ(objects[0]["key"], key);
  EXPECT_EQ(FakeAws::ObjectBytes(objects[0]), testing::ReadFile(logFile));

  const auto records = aws.Requests("firehose");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["stream"], "vc-oriane-eventapp-stream");
  // Ten fields, the last of which is itself a list of names and values split by "|". It ends with
  // bucket and key, so the record points to the object just uploaded.
  EXPECT_THAT(RecordFields(),
              ElementsAre("CORSO CAMERA", "FirmwareUpdate", "1.2", node, "Success",
                          "2024-05-17 14:05:01", "2024-05-17 14:11:41",
                          "zentrova_FirmwareUpdate_Oriane", "Mac OS Debian GNU/Linux 12 (bookworm)",
                          "currentversion|0881_ca_2.2.100|targetversion|0881_ca_2.3.159|result|"
                          "Success|duration|245|debuglog|zova-logs-test/" +
                              key));
}

TEST_F(SendDebuglogTest, TheMarkerFileSendsToTheDevelopmentBucketAndStream) {
  CompletedUpdate();
  // The file is empty because its presence alone makes the switch.
  testing::WriteFile(home.Path() + "/Documents/s3bucket.txt", "");
  ASSERT_TRUE(SendDebuglog(request, log.Sink()));
  const auto objects = aws.Requests("s3");
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]["bucket"], "zova-logs-test-dev");
  const auto records = aws.Requests("firehose");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["stream"], "vc-oriane-eventapp-stream-dev");
  const auto fields = RecordFields();
  ASSERT_EQ(fields.size(), 10u);
  // The record has to name the bucket really used, with its "-dev", and not the one from the
  // settings.
  EXPECT_THAT(fields[9], HasSubstr("|debuglog|zova-logs-test-dev/CORSO CAMERA/Success/"));
}

TEST_F(SendDebuglogTest, TheWindowsInitialExitCodeAndNoUpdateRun) {
  // Exit code 23 as the window starts, no mapped version, no update run, no brand resource.
  ASSERT_TRUE(SendDebuglog(request, log.Sink()));
  // The test never set this value; the same word must turn up in the key as "_vUnknown" and as the
  // record's third field.
  EXPECT_EQ(request.mappedVersion, "Unknown");
  const std::string node = *request.nodeId;
  const std::string key = "CORSO CAMERA/UpdateLater1Week/2024/05/17/14/" + node + "/MAC_" + node +
                          "_vUnknown_UpdateLater1Week_" + kLogName;
  const auto objects = aws.Requests("s3");
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]["key"], key);
  const auto fields = RecordFields();
  ASSERT_EQ(fields.size(), 10u);
  EXPECT_EQ(fields[2], "Unknown");
  EXPECT_EQ(fields[4], "UpdateLater1Week");
  EXPECT_EQ(fields[7], "unknownbrand_FirmwareUpdate_Oriane");
  // Values that are not known leave their place empty, as in "currentversion||", so the names keep
  // their positions. With no start and no end the duration is 0.
  EXPECT_EQ(fields[9],
            "currentversion||targetversion||result|UpdateLater1Week|duration|0|"
            "debuglog|zova-logs-test/" +
                key);
}

TEST_F(SendDebuglogTest, AnUpdateThatNeverEndedHasDurationZero) {
  CompletedUpdate();
  // The start stays set, so a plain end minus start would give a large negative number; 0 is
  // expected instead.
  request.updateEndTime = 0;
  // These two flags shape the eighth field: the brand gives "miravolt" and web support turns the
  // ending "Oriane" into "WebRelease".
  request.webSupport = true;
  request.miravoltBrand = true;
  ASSERT_TRUE(SendDebuglog(request, log.Sink()));
  const auto fields = RecordFields();
  ASSERT_EQ(fields.size(), 10u);
  EXPECT_EQ(fields[7], "miravolt_FirmwareUpdate_WebRelease");
  EXPECT_THAT(fields[9], HasSubstr("|duration|0|"));
}

TEST_F(SendDebuglogTest, WithoutANodeIdThePlacesStayEmpty) {
  // A node id that is only a line break counts as none. The separators around it remain, which
  // gives "14//MAC__v" in the key.
  request.nodeId = "\n";
  request.exitCode = 1;
  ASSERT_TRUE(SendDebuglog(request, log.Sink()));
  const auto objects = aws.Requests("s3");
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]["key"], std::string("CORSO CAMERA/Failure/2024/05/17/14//MAC__vUnknown_"
                                           "Failure_") +
                                   kLogName);
}

TEST_F(SendDebuglogTest, ARefusedUploadSendsNoRecord) {
  // Firehose would still accept a record, so an empty Firehose list shows that none was tried
  // after the refused upload.
  aws.SetStatus(403, 200);
  CompletedUpdate();
  EXPECT_FALSE(SendDebuglog(request, log.Sink()));
  EXPECT_THAT(log.Messages(UploadLogLevel::Info), ElementsAre(kNotSent));
  // Exactly one request: a refusal with 403 is not tried again.
  EXPECT_EQ(aws.Requests("s3").size(), 1u);
  EXPECT_TRUE(aws.Requests("firehose").empty());
}

TEST_F(SendDebuglogTest, ARefusedRecordFailsAndTheLogStaysUploaded) {
  aws.SetStatus(200, 500);
  CompletedUpdate();
  EXPECT_FALSE(SendDebuglog(request, log.Sink()));
  // The two outcomes are logged apart, so a lost record can be told from a lost upload although
  // both make the call return false.
  EXPECT_THAT(log.Messages(UploadLogLevel::Info), ElementsAre(kSent, kRecordNotSent));
  const auto objects = aws.Requests("s3");
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]["verdict"], "ok");
  // The record is sent once and not repeated after the 500.
  EXPECT_EQ(aws.Requests("firehose").size(), 1u);
}

TEST_F(SendDebuglogTest, MissingSettingsSendNothing) {
  // Default settings replace the fixture's as a whole, credentials and endpoint included; the
  // outcome is logged with the same line as a refused upload.
  request.settings = AwsSettings{};
  EXPECT_FALSE(SendDebuglog(request, log.Sink()));
  EXPECT_THAT(log.Messages(UploadLogLevel::Info), ElementsAre(kNotSent));
  EXPECT_TRUE(aws.Journal().empty());
}

TEST_F(SendDebuglogTest, AMissingLogFileIsAFailedUpload) {
  // No file of this name was written. The empty journal shows that the failure is noticed before
  // any request goes out.
  request.logFile = home.Path() + "/Library/Logs/ZentrovaDFU/Zova_20240517at150000.log";
  EXPECT_FALSE(SendDebuglog(request, log.Sink()));
  EXPECT_THAT(log.Messages(UploadLogLevel::Info), ElementsAre(kNotSent));
  EXPECT_TRUE(aws.Journal().empty());
}

// Every regular file below `root`, with its contents.
std::map<std::string, std::string> FilesBelow(const std::string& root) {
  // Keyed by path, so two snapshots compare equal whatever order the directory is walked in, and
  // an added, removed or changed file makes them differ.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[entry.path().string()] = testing::ReadFile(entry.path());
  }
  return files;
}

// The parameter is the status with which the fake S3 answers.
class SendDebuglogSecretTest : public SendDebuglogTest,
                               public ::testing::WithParamInterface<int> {};

// A whole run with settings from the settings file, as the window would make it: the secret
// reaches no log line, no output, no file and no request.
TEST_P(SendDebuglogSecretTest, TheSecretIsNeverWrittenOrSent) {
  const std::string sandbox = home.Path();
  const std::string settingsFile = sandbox + "/.config/zova-fwupdate/cloud.conf";
  testing::WriteFile(settingsFile, "access_key_id = " + std::string(FakeAws::kAccessKeyId) +
                                       "\nsecret_access_key = " + FakeAws::kSecret +
                                       "\nbucket = zova-logs-test\n");
  // Sets owner-only access explicitly, whatever mode the umask left on the file that holds the
  // secret.
  chmod(settingsFile.c_str(), 0600);
  std::filesystem::create_directories(sandbox + "/tmp");
  std::filesystem::create_directories(sandbox + "/work");
  environment.Set("HOME", sandbox);
  // Without XDG_CONFIG_HOME the configuration directory is by convention $HOME/.config, which is
  // where the settings file was put.
  environment.Unset("XDG_CONFIG_HOME");
  environment.Set("TMPDIR", sandbox + "/tmp");
  // The settings file names neither endpoint nor CA, so these two variables lead the upload to the
  // fake.
  environment.Set("ZOVA_AWS_ENDPOINT", "127.0.0.1:" + std::to_string(aws.HttpsPort()));
  environment.Set("ZOVA_AWS_CA_FILE", aws.CaFile());
  // Values from the caller's environment must not stand in for those in the file, or the search
  // would look for the wrong secret.
  for (const char* name : {"ZOVA_AWS_ACCESS_KEY_ID", "ZOVA_AWS_SECRET_ACCESS_KEY",
                           "ZOVA_AWS_BUCKET", "ZOVA_AWS_REGION"}) {
    environment.Unset(name);
  }
  const auto cwd = std::filesystem::current_path();
  // A file written under a relative path would land here, inside the tree that is compared.
  std::filesystem::current_path(sandbox + "/work");
  // Taken after the last preparation, so a later difference comes from the run itself.
  const auto before = FilesBelow(sandbox);
  aws.SetStatus(GetParam(), 200);

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  CompletedUpdate();
  request.homeDirectory.reset();
  // Load has to come after the environment changes. It logs to the same recorder, so its lines are
  // searched for the secret as well.
  request.settings = AwsSettings::Load(log.Sink());
  const bool sent = SendDebuglog(request, log.Sink());
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Restored before the checks, because a failing ASSERT leaves the test at once and would keep
  // later tests in the sandbox.
  std::filesystem::current_path(cwd);

  EXPECT_EQ(sent, GetParam() == 200);
  // This check and the next make sure that something was sent and logged; searching nothing would
  // find no secret either.
  EXPECT_FALSE(aws.Journal().empty());
  ASSERT_FALSE(log.Lines().empty());
  for (const auto& [level, message] : log.Lines()) {
    EXPECT_THAT(message, Not(HasSubstr(FakeAws::kSecret)));
  }
  EXPECT_THAT(out, Not(HasSubstr(FakeAws::kSecret)));
  EXPECT_THAT(err, Not(HasSubstr(FakeAws::kSecret)));
  // The program wrote no file at all in home, temporary or working directory.
  EXPECT_EQ(FilesBelow(sandbox), before);
  // What went over the wire (headers, paths, bodies) holds no secret either.
  EXPECT_THAT(testing::ReadFile(aws.StateDirectory() + "/journal.jsonl"),
              Not(HasSubstr(FakeAws::kSecret)));
  for (const auto& upload : aws.Requests("s3")) {
    EXPECT_THAT(FakeAws::ObjectBytes(upload), Not(HasSubstr(FakeAws::kSecret)));
  }
}

// 200 covers the run with upload and record, 403 the error path, where a message could quote
// request details.
INSTANTIATE_TEST_SUITE_P(AcceptedAndRefused, SendDebuglogSecretTest, ::testing::Values(200, 403));

}  // namespace
}  // namespace zentrova::analytic
