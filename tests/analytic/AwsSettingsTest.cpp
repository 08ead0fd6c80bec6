#include "analytic/AwsSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>

#include "FakeAws.h"
#include "LogRecorder.h"

namespace zentrova::analytic {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kSecret[] = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";

const char* const kVariables[] = {
    "ZOVA_AWS_ACCESS_KEY_ID",   "ZOVA_AWS_SECRET_ACCESS_KEY", "ZOVA_AWS_REGION",
    "ZOVA_AWS_BUCKET",          "ZOVA_AWS_ENDPOINT",          "ZOVA_AWS_CA_FILE",
    "ZOVA_AWS_CONNECT_TIMEOUT", "ZOVA_AWS_TIMEOUT",           "ZOVA_UPLOAD_QUESTION",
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
      "secret_access_key=" +
      std::string(kSecret) +
      "\n"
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
  const std::string path = WriteSettings("secret_access_key = x\n" + std::string(kSecret) +
                                         "\ncolour = blue\nupload_question = maybe\n");
  environment.Set("ZOVA_AWS_CONNECT_TIMEOUT", "soon");
  const AwsSettings settings = AwsSettings::Load(log.Sink());
  EXPECT_TRUE(settings.uploadQuestion);
  EXPECT_EQ(settings.connectTimeout, std::chrono::seconds(10));
  const auto warnings = log.Messages(UploadLogLevel::Warning);
  ASSERT_EQ(warnings.size(), 4u);
  EXPECT_THAT(warnings[0], HasSubstr("cloud.conf:2 is not KEY = VALUE"));
  EXPECT_THAT(warnings[1], HasSubstr("unknown setting at " + path + ":3"));
  EXPECT_THAT(warnings[2], HasSubstr("upload_question"));
  EXPECT_THAT(warnings[3], HasSubstr("ZOVA_AWS_CONNECT_TIMEOUT"));
  ExpectNoLineHolds(kSecret);
  ExpectNoLineHolds("blue");
  ExpectNoLineHolds("colour");
}

TEST_F(AwsSettingsTest, AnUnknownLineIsReportedByItsNumberOnly) {
  // The secret pasted on the wrong side of "=" is an unknown key: only where it is is logged.
  const std::string path =
      WriteSettings("# cloud\n" + std::string(kSecret) + " = \nsecret_access_key = x\n");
  const AwsSettings settings = AwsSettings::Load(log.Sink());
  const auto warnings = log.Messages(UploadLogLevel::Warning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "Cloud upload settings: unknown setting at " + path + ":2; ignored.");
  ExpectNoLineHolds(kSecret);
  ExpectNoLineHolds("wJalr");
  EXPECT_EQ(settings.secretAccessKey, "x");
}

// Runs `load` on a thread of its own, failing instead of hanging when it blocks.
AwsSettings WithoutBlocking(std::function<AwsSettings()> load) {
  auto future = std::async(std::launch::async, std::move(load));
  if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // The blocked thread can be neither joined nor left behind.
    std::fputs("reading the settings blocked\n", stderr);
    std::_Exit(1);
  }
  return future.get();
}

TEST_F(AwsSettingsTest, OnlyARegularFileOfBoundedSizeIsReadAndNothingBlocks) {
  const std::string directory = home.Path() + "/.config/zova-fwupdate";
  const std::string path = directory + "/cloud.conf";
  const std::string settingsText =
      "access_key_id = AKIAIOSFODNN7EXAMPLE\nsecret_access_key = " + std::string(kSecret) +
      "\nbucket = corso-logs\n";
  const struct {
    const char* name;
    std::function<void()> make;
    const char* warning;  // empty: read
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "a FIFO, not a regular file"},
      {"a link to a FIFO",
       [&] {
         ASSERT_EQ(mkfifo((directory + "/pipe").c_str(), 0600), 0);
         ASSERT_EQ(symlink("pipe", path.c_str()), 0);
       },
       "a FIFO, not a regular file"},
      {"a directory", [&] { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }, "a directory"},
      {"a dangling link", [&] { ASSERT_EQ(symlink("gone", path.c_str()), 0); },
       "No such file or directory"},
      {"a huge sparse file",
       [&] {
         testing::WriteFile(path, settingsText);
         chmod(path.c_str(), 0600);
         ASSERT_EQ(truncate(path.c_str(), 300LL * 1024 * 1024), 0);
       },
       "larger than the 65536 bytes allowed"},
      // A dotfile manager links the file in: a private file behind a link is read.
      {"a link to a private file",
       [&] {
         testing::WriteFile(directory + "/real.conf", settingsText);
         chmod((directory + "/real.conf").c_str(), 0600);
         ASSERT_EQ(symlink("real.conf", path.c_str()), 0);
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    c.make();
    testing::LogRecorder caseLog;
    const AwsSettings settings = WithoutBlocking([&] { return AwsSettings::Load(caseLog.Sink()); });
    const auto warnings = caseLog.Messages(UploadLogLevel::Warning);
    if (std::string(c.warning).empty()) {
      EXPECT_TRUE(settings.IsConfigured());
      EXPECT_TRUE(warnings.empty());
      continue;
    }
    EXPECT_FALSE(settings.HasCredentials());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], HasSubstr("ignoring " + path + ": "));
    EXPECT_THAT(warnings[0], HasSubstr(c.warning));
  }
}

TEST_F(AwsSettingsTest, AFileOthersCanReadOrChangeIsRefused) {
  struct Case {
    mode_t mode;
    bool accepted;
  };
  const Case cases[] = {{0600, true},  {0400, true},  {0640, false}, {0644, false},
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
