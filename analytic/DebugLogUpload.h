#pragma once
// SendDebuglog without the window: the run's log file to S3, then its analytics record to
// Firehose, from inputs the window and the GUI driver hand over.
#include <ctime>
#include <optional>
#include <string>

#include "analytic/AwsSettings.h"
#include "analytic/UploadLog.h"

namespace zentrova::analytic {

struct DebugLogRequest {
  // From the window.
  int exitCode = 23;
  std::string logFile;
  // Empty while unset; SendDebuglog sets it to "Unknown" then.
  std::string mappedVersion;
  bool webSupport = false;
  // The two version keys, ready made by the window from the driver's task summary.
  std::string currentVersionKey;
  std::string targetVersionKey;

  // From the GUI driver: its times (seconds since the epoch, 0 when not reached) and the brand
  // (nothing when `isMiravoltExe` failed, else its flag).
  std::time_t createdTime = 0;
  std::time_t updateStartTime = 0;
  std::time_t updateEndTime = 0;
  std::optional<bool> miravoltBrand;

  AwsSettings settings;

  // This host's facts, looked up when not given: HostIdentity's node id and version, $HOME,
  // and the current time as the send time.
  std::optional<std::string> nodeId;
  std::optional<std::string> hostVersion;
  std::optional<std::string> homeDirectory;
  std::optional<std::time_t> sendTime;
};

// Uploads the log file, and only when that worked sends the record. True only when both were
// accepted. Logs at Info "Debug log has been sent to S3" or "Unable to send debug log to S3",
// then "Record has been sent to S3." or "AwsManager::InsertRecord error, unable to insert
// records."; finer reasons at Debug. Blocks for both transfers (bounded by the settings'
// timeouts); call it off the GUI thread.
bool SendDebuglog(DebugLogRequest& request, const UploadLog& log);

}  // namespace zentrova::analytic
