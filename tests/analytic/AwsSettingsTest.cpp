#include "analytic/AwsSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "FakeAws.h"
#include "LogRecorder.h"

namespace zentrova::analytic {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kSecret[] = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";

const char* const kVariables[] = {
    "ZOVA_AWS_ACCESS_KEY_ID", "ZOVA_AWS_SECRET_ACCESS_KEY", "ZOVA_AWS_REGION",
    "ZOVA_AWS_BUCKET",        "ZOVA_AWS_ENDPOINT",          "ZOVA_AWS_CA_FILE",
    "ZOVA_AWS_CONNECT_TIMEOUT", "ZOVA_AWS_TIMEOUT",         "ZOVA_UPLOAD_QUESTION",
    "XDG_CONFIG_HOME",
};

// A home directory of our own and none of the caller's cloud settings.
class AwsSettingsTest : public ::testing::Test {
 protected:
  AwsSettingsTest() {
    for (const char* name : kVariables) environment.Unset(name);
    environment.Set("HOME", home.Path());
  }

  std::string WriteSettings(const std::string& contents, mode_t mode = 0600) {
    std::string path = home.Path() + "/.config/zova-fwupdate/cloud.conf";
    testing::WriteFile(path, contents);
    chmod(path.c_str(), mode);
    return path;
  }

  void ExpectNoLineHolds(const std::string& text) {
    for (const auto& [level, message] : log.Lines()) EXPECT_THAT(message, Not(HasSubstr(text)));
  }

  testing::ScopedEnvironment environment;
  testing::TempDirectory home;
  testing::LogRecorder log;
};

TEST_F(AwsSettingsTest, DefaultsWithoutFileOrEnvironment) {
  const AwsSettings settings = AwsSettings::Load(log.Sink());
  EXPECT_EQ(settings.region, "us-west-2");
  EXPECT_FALSE(settings.HasCredentials());
  EXPECT_FALSE(settings.IsConfigured());
  EXPECT_FALSE(settings.OffersUpload());
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(AwsSettingsTest, TheFileLivesInTheConfigurationDirectory) {
  EXPECT_EQ(AwsSettings::DefaultFilePath(), home.Path() + "/.config/zova-fwupdate/cloud.conf");
  environment.Set("XDG_CONFIG_HOME", "/srv/config");
  EXPECT_EQ(AwsSettings::DefaultFilePath(), "/srv/config/zova-fwupdate/cloud.conf");
  // A relative XDG_CONFIG_HOME is invalid and so ignored.
  environment.Set("XDG_CONFIG_HOME", "config");
  EXPECT_EQ(AwsSettings::DefaultFilePath(), home.Path() + "/.config/zova-fwupdate/cloud.conf");
}

TEST_F(AwsSettingsTest, ReadsEveryKeyOfThePrivateFile) {
  WriteSettings(
      "# cloud upload\n"
      "\n"
      "access_key_id = AKIAIOSFODNN7EXAMPLE\n"
      "secret_access_key=" + std::string(kSecret) + "\n"
      "  region =  eu-central-1  \n"
      "bucket = corso-logs\n"
      "endpoint = https://127.0.0.1:9443\n"
      "ca_file = /etc/zova/ca.pem\n"
      "connect_timeout = 2.5\n"
      "timeout = 30\n"
      "upload_question = off\n");
  const AwsSettings settings = AwsSettings::Load(log.Sink());
  EXPECT_EQ(settings.accessKeyId, "AKIAIOSFODNN7EXAMPLE");
  EXPECT_EQ(settings.secretAccessKey, kSecret);
  EXPECT_EQ(settings.region, "eu-central-1");
  EXPECT_EQ(settings.releaseBucket, "corso-logs");
  EXPECT_EQ(settings.endpoint, "https://127.0.0.1:9443");
  EXPECT_EQ(settings.caFile, "/etc/zova/ca.pem");
  EXPECT_EQ(settings.connectTimeout, std::chrono::milliseconds(2500));
  EXPECT_EQ(settings.transferTimeout, std::chrono::seconds(30));
  EXPECT_FALSE(settings.uploadQuestion);
  EXPECT_TRUE(settings.IsConfigured());
  // Configured, but the question is switched off: the window never offers the upload.
  EXPECT_FALSE(settings.OffersUpload());
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(AwsSettingsTest, TheEnvironmentOverridesTheFileKeyByKey) {
  WriteSettings("access_key_id = FROMFILE\nsecret_access_key = filesecret\nbucket = file-bucket\n");
  environment.Set("ZOVA_AWS_BUCKET", "env-bucket");
  environment.Set("ZOVA_AWS_SECRET_ACCESS_KEY", kSecret);
  environment.Set("ZOVA_AWS_TIMEOUT", "0.25");
  const AwsSettings settings = AwsSettings::Load(log.Sink());
  EXPECT_EQ(settings.accessKeyId, "FROMFILE");
  EXPECT_EQ(settings.secretAccessKey, kSecret);
  EXPECT_EQ(settings.releaseBucket, "env-bucket");
  EXPECT_EQ(settings.transferTimeout, std::chrono::milliseconds(250));
  EXPECT_TRUE(settings.OffersUpload());
}

TEST_F(AwsSettingsTest, BadValuesAreReportedByKeyAndNeverRepeated) {
  // A malformed line may be a secret pasted without its key: its text is not logged.
  WriteSettings("secret_access_key = x\n" + std::string(kSecret) + "\ncolour = blue\n"
                "upload_question = maybe\n");
  environment.Set("ZOVA_AWS_CONNECT_TIMEOUT", "soon");
  const AwsSettings settings = AwsSettings::Load(log.Sink());
  EXPECT_TRUE(settings.uploadQuestion);
  EXPECT_EQ(settings.connectTimeout, std::chrono::seconds(10));
  const auto warnings = log.Messages(UploadLogLevel::Warning);
  ASSERT_EQ(warnings.size(), 4u);
  EXPECT_THAT(warnings[0], HasSubstr("cloud.conf:2 is not KEY = VALUE"));
  EXPECT_THAT(warnings[1], HasSubstr("unknown setting colour"));
  EXPECT_THAT(warnings[2], HasSubstr("upload_question"));
  EXPECT_THAT(warnings[3], HasSubstr("ZOVA_AWS_CONNECT_TIMEOUT"));
  ExpectNoLineHolds(kSecret);
  ExpectNoLineHolds("blue");
}

TEST_F(AwsSettingsTest, AFileOthersCanReadOrChangeIsRefused) {
  struct Case {
    mode_t mode;
    bool accepted;
  };
  const Case cases[] = {{0600, true}, {0400, true},  {0640, false}, {0644, false},
                        {0604, false}, {0620, false}, {0602, false}, {0660, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << std::oct << c.mode);
    testing::LogRecorder caseLog;
    const std::string path = WriteSettings(
        "access_key_id = AKIAIOSFODNN7EXAMPLE\nsecret_access_key = " + std::string(kSecret) +
            "\nbucket = corso-logs\n",
        c.mode);
    const AwsSettings settings = AwsSettings::Load(caseLog.Sink());
    EXPECT_EQ(settings.IsConfigured(), c.accepted);
    const auto warnings = caseLog.Messages(UploadLogLevel::Warning);
    if (c.accepted) {
      EXPECT_TRUE(warnings.empty());
      continue;
    }
    EXPECT_TRUE(settings.secretAccessKey.empty());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], HasSubstr("ignoring " + path));
    EXPECT_THAT(warnings[0], HasSubstr("chmod 600"));
    EXPECT_THAT(warnings[0], Not(HasSubstr(kSecret)));
  }
}

TEST_F(AwsSettingsTest, ARefusedFileLeavesTheEnvironmentInForce) {
  WriteSettings("bucket = file-bucket\n", 0644);
  environment.Set("ZOVA_AWS_ACCESS_KEY_ID", "AKIAIOSFODNN7EXAMPLE");
  environment.Set("ZOVA_AWS_SECRET_ACCESS_KEY", kSecret);
  const AwsSettings settings = AwsSettings::Load(log.Sink());
  EXPECT_TRUE(settings.HasCredentials());
  EXPECT_EQ(settings.releaseBucket, "");
  EXPECT_EQ(log.Messages(UploadLogLevel::Warning).size(), 1u);
}

}  // namespace
}  // namespace zentrova::analytic
