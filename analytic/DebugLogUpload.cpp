/*
 * Uploads the debug log of one run to S3, then sends a record describing it to a delivery stream.
 * The record quotes the log's bucket and key, so it goes out only once the file has been accepted.
 * Optional request fields take the place of values otherwise read from the host, the environment
 * or the clock.
 */
#include "analytic/DebugLogUpload.h"

#include <algorithm>
#include <cstdlib>

#include "analytic/AnalyticsRecord.h"
#include "analytic/AwsManager.h"
#include "analytic/UploadNaming.h"
#include "platform/HostIdentity.h"

namespace zentrova::analytic {
namespace {

std::string HomeDirectory(const DebugLogRequest& request) {
  if (request.homeDirectory) return *request.homeDirectory;
  // getenv may return null, from which a std::string must not be built.
  const char* home = std::getenv("HOME");
  return home != nullptr ? home : "";
}

}  // namespace

bool SendDebuglog(DebugLogRequest& request, const UploadLog& log) {
  const std::string result = ResultText(request.exitCode);
  const LogFileParts parts = SplitLogFileName(request.logFile);
  std::string nodeId = request.nodeId ? *request.nodeId : platform::HostIdentity::NodeId();
  // Done before first use, because the same id goes into both the object key and the record.
  nodeId.erase(std::remove(nodeId.begin(), nodeId.end(), '\n'), nodeId.end());
  const UploadDestinations destinations =
      ChooseDestinations(request.settings.releaseBucket, IsDevelopmentHost(HomeDirectory(request)));
  // Written back to the caller's request, so the key, the record and the caller all see the same
  // word.
  if (request.mappedVersion.empty()) request.mappedVersion = "Unknown";
  const std::string key = ObjectKey(result, parts, nodeId, request.mappedVersion);

  if (!AwsManager::SendFileToS3(request.settings, destinations.bucket, key, request.logFile, log)) {
    Report(log, UploadLogLevel::Info, "Unable to send debug log to S3");
    return false;
  }
  Report(log, UploadLogLevel::Info, "Debug log has been sent to S3");

  RecordInputs record;
  record.mappedVersion = request.mappedVersion;
  record.nodeId = nodeId;
  record.result = result;
  record.createdTime = request.createdTime;
  // Without a preset time the clock is read here, after the upload has finished.
  record.sendTime = request.sendTime ? *request.sendTime : std::time(nullptr);
  record.miravoltBrand = request.miravoltBrand;
  record.webSupport = request.webSupport;
  record.hostVersion =
      request.hostVersion ? *request.hostVersion : platform::HostIdentity::HostVersion();
  record.currentKey = request.currentVersionKey;
  record.targetKey = request.targetVersionKey;
  record.updateStartTime = request.updateStartTime;
  record.updateEndTime = request.updateEndTime;
  record.bucket = destinations.bucket;
  record.objectKey = key;
  if (!AwsManager::InsertRecord(request.settings, RecordFields(record), destinations.stream, log)) {
    Report(log, UploadLogLevel::Info, "AwsManager::InsertRecord error, unable to insert records.");
    // The log is already stored at this point, so false does not mean that nothing was sent.
    return false;
  }
  Report(log, UploadLogLevel::Info, "Record has been sent to S3.");
  return true;
}

}  // namespace zentrova::analytic
