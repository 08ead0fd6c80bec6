/*
 * Turns the raw facts of one run into the strings of its analytics record. RecordFields is the
 * entry point: it copies the plain values and calls the other functions for the computed ones.
 */
#include "analytic/AnalyticsRecord.h"

#include "analytic/UploadNaming.h"

namespace zentrova::analytic {

std::string Edition(std::optional<bool> miravoltBrand, bool webSupport) {
  // The empty optional is tested first, because dereferencing it would be undefined. A value of
  // false with web support gives "zentrova_FirmwareUpdate_WebRelease".
  const char* brand = !miravoltBrand ? "unknownbrand_" : *miravoltBrand ? "miravolt_" : "zentrova_";
  return std::string(brand) + (webSupport ? "FirmwareUpdate_WebRelease" : "FirmwareUpdate_Oriane");
}

std::string Duration(std::time_t updateStart, std::time_t updateEnd) {
  // Without this test a start of 0 would yield the whole epoch count as a duration. Start 1000 and
  // end 1075 give "75".
  if (updateStart == 0 || updateEnd == 0) return "0";
  return std::to_string(static_cast<long long>(updateEnd) - static_cast<long long>(updateStart));
}

std::string LocalTimeText(std::time_t time) {
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) return {};
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) return {};
  return text;
}

std::string HostSystem(const std::string& hostVersion) { return "Mac OS " + hostVersion; }

std::string Details(const std::string& currentKey, const std::string& targetKey,
                    const std::string& result, const std::string& duration,
                    const std::string& bucket, const std::string& objectKey) {
  return "currentversion|" + currentKey + "|targetversion|" + targetKey + "|result|" + result +
         "|duration|" + duration + "|debuglog|" + bucket + "/" + objectKey;
}

std::vector<std::string> RecordFields(const RecordInputs& in) {
  // The order is the record's format: the fields are later joined without names, so moving one
  // changes what a reader takes it for.
  return {
      kProductName,
      kApplicationName,
      in.mappedVersion,
      in.nodeId,
      in.result,
      LocalTimeText(in.createdTime),
      LocalTimeText(in.sendTime),
      Edition(in.miravoltBrand, in.webSupport),
      HostSystem(in.hostVersion),
      Details(in.currentKey, in.targetKey, in.result,
              Duration(in.updateStartTime, in.updateEndTime), in.bucket, in.objectKey),
  };
}

}  // namespace zentrova::analytic
