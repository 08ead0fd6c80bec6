#pragma once
// The ten fields of the analytics record of one run, and the rules behind them.
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::analytic {

inline constexpr char kApplicationName[] = "FirmwareUpdate";

// `miravoltBrand`: nothing when the brand setting could not be read, else whether the second
// brand is configured.
std::string Edition(std::optional<bool> miravoltBrand, bool webSupport);
// Whole seconds from start to end, "0" when either time is 0.
std::string Duration(std::time_t updateStart, std::time_t updateEnd);
// "%Y-%m-%d %H:%M:%S" in local time.
std::string LocalTimeText(std::time_t time);
// "Mac OS " + the host's version, which may be empty.
std::string HostSystem(const std::string& hostVersion);
std::string Details(const std::string& currentKey, const std::string& targetKey,
                    const std::string& result, const std::string& duration,
                    const std::string& bucket, const std::string& objectKey);

struct RecordInputs {
  std::string mappedVersion;
  std::string nodeId;
  std::string result;
  std::time_t createdTime = 0;
  std::time_t sendTime = 0;
  std::optional<bool> miravoltBrand;
  bool webSupport = false;
  std::string hostVersion;
  std::string currentKey;
  std::string targetKey;
  std::time_t updateStartTime = 0;
  std::time_t updateEndTime = 0;
  std::string bucket;
  std::string objectKey;
};
// product, application, mapped version, node id, result, run start, send time, edition,
// host system, details.
std::vector<std::string> RecordFields(const RecordInputs& inputs);

}  // namespace zentrova::analytic
