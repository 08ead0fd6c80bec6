#pragma once
// The cloud account, destinations and limits of the upload, read from a private settings file
// and the environment.
#include <chrono>
#include <string>

#include "analytic/UploadLog.h"

namespace zentrova::analytic {

struct AwsSettings {
  std::string accessKeyId;
  std::string secretAccessKey;  // never logged, printed or written
  std::string region = "us-west-2";
  std::string releaseBucket;
  // Empty: the AWS endpoints themselves. Else "[http://|https://]HOST:PORT": every connection
  // goes there while the requests (and their signatures) still name the AWS host.
  std::string endpoint;
  // A CA bundle to trust instead of the system's (tests, a private S3-compatible store).
  std::string caFile;
  // Off: the window never offers the upload (and so never sends).
  bool uploadQuestion = true;
  std::chrono::milliseconds connectTimeout{10'000};
  std::chrono::milliseconds transferTimeout{60'000};

  bool HasCredentials() const { return !accessKeyId.empty() && !secretAccessKey.empty(); }
  // Enough to upload: credentials and a bucket.
  bool IsConfigured() const { return HasCredentials() && !releaseBucket.empty(); }
  // Whether the window may ask the user at all.
  bool OffersUpload() const { return IsConfigured() && uploadQuestion; }

  // $XDG_CONFIG_HOME/zova-fwupdate/cloud.conf, with ~/.config when XDG_CONFIG_HOME is unset
  // or not absolute.
  static std::string DefaultFilePath();
  // The defaults, then the settings file (when present and private to its owner), then the
  // ZOVA_AWS_* environment variables, each overriding what came before.
  static AwsSettings Load(const UploadLog& log);
  // Reads `path` over `settings`; a file that other users can read or change, or that belongs
  // to someone else, is refused with a warning and changes nothing. False when refused or
  // unreadable.
  static bool ReadFile(const std::string& path, AwsSettings& settings, const UploadLog& log);
  static void ReadEnvironment(AwsSettings& settings, const UploadLog& log);
};

}  // namespace zentrova::analytic
