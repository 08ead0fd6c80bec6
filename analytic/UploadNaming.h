#pragma once
// The names of an upload: result text, log-file name parts, destinations and the object key.
#include <string>

namespace zentrova::analytic {

inline constexpr char kProductName[] = "CORSO CAMERA";
inline constexpr char kReleaseStream[] = "vc-oriane-eventapp-stream";
inline constexpr char kDevelopmentStream[] = "vc-oriane-eventapp-stream-dev";

// The window's exit code as the store names it ("Success", "UpdateLater1Week", ...).
std::string ResultText(int exitCode);

// The parts of a log path ".../<bundle name>_<yyyyMMdd>at<HHmmss>.log", taken at fixed places
// after the last "_"; a part that the name is too short for is empty.
struct LogFileParts {
  std::string fileName;  // everything after the last "/"
  std::string year;
  std::string month;
  std::string day;
  std::string hour;
};
LogFileParts SplitLogFileName(const std::string& logFile);

struct UploadDestinations {
  std::string bucket;
  std::string stream;
};
// Development mode: releaseBucket + "-dev" and the development stream.
UploadDestinations ChooseDestinations(const std::string& releaseBucket, bool development);
// Whether <home>/Documents/s3bucket.txt exists (only its existence counts).
bool IsDevelopmentHost(const std::string& homeDirectory);

// "MAC_<node>_v<mapped>_<result>_<file>": the object's last key segment.
std::string ObjectName(const std::string& nodeId, const std::string& mappedVersion,
                       const std::string& result, const std::string& fileName);
// "CORSO CAMERA/<result>/<yyyy>/<MM>/<dd>/<HH>/<node>/<object name>".
std::string ObjectKey(const std::string& result, const LogFileParts& parts,
                      const std::string& nodeId, const std::string& mappedVersion);

}  // namespace zentrova::analytic
