/*
 * Derives the strings that name an uploaded log: the result word, the date parts cut from the
 * log's file name, the bucket and stream, and the object key that joins them. The key repeats the
 * result and the node, once as folders and once inside the last segment.
 */
#include "analytic/UploadNaming.h"

#include <sys/stat.h>

namespace zentrova::analytic {
namespace {

// `count` characters at `position`, or nothing when the name ends before them.
std::string PartAt(const std::string& text, std::size_t position, std::size_t count) {
  // The first test keeps the unsigned subtraction from wrapping when the position lies past the
  // end.
  if (position > text.size() || text.size() - position < count) return {};
  return text.substr(position, count);
}

}  // namespace

std::string ResultText(int exitCode) {
  // Codes 2 and 23 share one text, so the result alone does not tell them apart.
  switch (exitCode) {
    case 0: return "Success";
    case 1: return "Failure";
    case 2: return "UpdateLater1Week";
    case 3: return "NeverUpdate";
    case 21: return "UpdateLater1Hr";
    case 22: return "UpdateLater1Day";
    case 23: return "UpdateLater1Week";
    default: return "Unknown";
  }
}

LogFileParts SplitLogFileName(const std::string& logFile) {
  LogFileParts parts;
  const auto slash = logFile.rfind('/');
  parts.fileName = slash == std::string::npos ? logFile : logFile.substr(slash + 1);
  const auto underscore = logFile.rfind('_');
  if (underscore == std::string::npos) return parts;
  // For "x_20240315at142530.log" the offsets give 2024, 03, 15 and, past the "at", 14.
  parts.year = PartAt(logFile, underscore + 1, 4);
  parts.month = PartAt(logFile, underscore + 5, 2);
  parts.day = PartAt(logFile, underscore + 7, 2);
  parts.hour = PartAt(logFile, underscore + 11, 2);
  return parts;
}

UploadDestinations ChooseDestinations(const std::string& releaseBucket, bool development) {
  if (development) return {releaseBucket + "-dev", kDevelopmentStream};
  return {releaseBucket, kReleaseStream};
}

bool IsDevelopmentHost(const std::string& homeDirectory) {
  // Without a home the path would point at /Documents in the file system root.
  if (homeDirectory.empty()) return false;
  struct stat info {};
  return stat((homeDirectory + "/Documents/s3bucket.txt").c_str(), &info) == 0;
}

std::string ObjectName(const std::string& nodeId, const std::string& mappedVersion,
                       const std::string& result, const std::string& fileName) {
  return "MAC_" + nodeId + "_v" + mappedVersion + "_" + result + "_" + fileName;
}

std::string ObjectKey(const std::string& result, const LogFileParts& parts,
                      const std::string& nodeId, const std::string& mappedVersion) {
  return std::string(kProductName) + "/" + result + "/" + parts.year + "/" + parts.month + "/" +
         parts.day + "/" + parts.hour + "/" + nodeId + "/" +
         ObjectName(nodeId, mappedVersion, result, parts.fileName);
}

}  // namespace zentrova::analytic
