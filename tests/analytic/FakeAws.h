#pragma once
// The fake S3 and Firehose endpoints of fake_aws.py, run for the lifetime of the object, and
// what they saw.
#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analytic/AwsSettings.h"

namespace zentrova::testing {

// What the upload logs of the log file's and the record's fate.
inline constexpr char kSent[] = "Debug log has been sent to S3";
inline constexpr char kNotSent[] = "Unable to send debug log to S3";
inline constexpr char kRecordSent[] = "Record has been sent to S3.";
inline constexpr char kRecordNotSent[] =
    "AwsManager::InsertRecord error, unable to insert records.";

class FakeAws {
 public:
  static constexpr char kAccessKeyId[] = "AKIAZOVATEST00000001";
  static constexpr char kSecret[] = "zovaTestSecret/0123456789abcdefghijKLMNOP";

  FakeAws();
  ~FakeAws();
  FakeAws(const FakeAws&) = delete;
  FakeAws& operator=(const FakeAws&) = delete;

  // Our credentials, the endpoint of the TLS (or plain) listener and its CA; short timeouts.
  analytic::AwsSettings Settings(bool tls = true) const;
  // A status other than 200 makes the service refuse every correctly signed request.
  void SetStatus(int s3Status, int firehoseStatus) const;
  // Every request received so far, oldest first.
  std::vector<nlohmann::json> Journal() const;
  // The requests of one service ("s3" or "firehose").
  std::vector<nlohmann::json> Requests(const std::string& service) const;
  // The ", "-separated fields of the one accepted Firehose record; none unless exactly one record
  // came and was accepted.
  std::vector<std::string> RecordFields() const;
  // The bytes stored for an accepted S3 request.
  static std::string ObjectBytes(const nlohmann::json& request);

  int HttpPort() const { return httpPort_; }
  int HttpsPort() const { return httpsPort_; }
  const std::string& CaFile() const { return caFile_; }
  const std::string& StateDirectory() const { return directory_; }

 private:
  std::string directory_;
  pid_t pid_ = -1;
  int httpPort_ = 0;
  int httpsPort_ = 0;
  std::string caFile_;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);
// A fresh directory below $TMPDIR, removed with the object.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Environment changes that are undone with the object, so cases in one process stay apart.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  void Set(const std::string& name, const std::string& value);
  void Unset(const std::string& name);

 private:
  void Remember(const std::string& name);
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace zentrova::testing
