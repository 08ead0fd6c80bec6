#pragma once
// The two cloud calls of the upload: a file to S3, one record to a Firehose delivery stream,
// signed with AWS Signature V4 by libcurl.
#include <string>
#include <vector>

#include "analytic/AwsSettings.h"
#include "analytic/UploadLog.h"

namespace zentrova::analytic {

class AwsManager {
 public:
  AwsManager() = delete;

  // With the settings of AwsSettings::Load; its warnings and the reason of a failure go to
  // standard error.
  static bool SendFileToS3(std::string bucket, std::string key, std::string filePath);
  static bool InsertRecord(std::vector<std::string> records, std::string streamName);

  // PutObject of the file's bytes, streamed from disk, as `key` of `bucket` (virtual-host
  // addressing, payload unsigned). True when the store answered 2xx. Refuses without
  // credentials, with an unusable bucket, key, region or endpoint, and for a file that is not
  // a regular file. The reason of a failure goes to `log` at Debug (no service texts).
  static bool SendFileToS3(const AwsSettings& settings, const std::string& bucket,
                           const std::string& key, const std::string& filePath,
                           const UploadLog& log = {});
  // PutRecord of the fields joined with ", " (no quoting, no terminator) to `streamName`.
  static bool InsertRecord(const AwsSettings& settings, const std::vector<std::string>& records,
                           const std::string& streamName, const UploadLog& log = {});

  // records[0] + ", " + records[1] + ...; empty for no records.
  static std::string JoinRecord(const std::vector<std::string>& records);
};

}  // namespace zentrova::analytic
