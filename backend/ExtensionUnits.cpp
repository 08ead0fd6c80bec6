/*
 * Defines the GUID objects behind the control catalogue and builds the log texts that name a
 * control. A catalogue entry keeps only the address of its GUID, so these objects have to exist
 * whenever an entry is used.
 */
#include "backend/ExtensionUnits.h"

namespace zentrova::fwupdate::backend {

const util::guid ZENTROVA_TEST_DEBUG("1f5d4ca9-de11-4487-840d-50933c8ec8d1");
const util::guid ZENTROVA_DEVICE_INFO("69678ee4-410f-40db-a850-7420d7d8240e");
const util::guid AIT_CUSTOM("23e49ed0-1178-4f31-ae52-d2fb8a8d3b48");
const util::guid PERIPHERAL_CONTROL("ffe52d21-8030-4e2c-82d9-f587d00540bd");
const util::guid VID_CAP_EXTENSION_UNIT("23E49ED0-1178-4f31-AE52-D2FB8A8D3B48");

// Ends in a colon and a space so that a caller can append the failed call's result text;
// InvalidDataText closes its own sentence instead.
std::string ReadFailureText(const XuControl& control) {
  return std::string("Unable to read XU control '") + control.name + "': ";
}

std::string InvalidDataText(const XuControl& control) {
  return std::string("Invalid data while reading XU control '") + control.name + "'.";
}

std::string WriteFailureText(const XuControl& control) {
  return std::string("Unable to write XU control '") + control.name + "': ";
}

std::string SetFailureText(const XuControl& control) {
  return std::string("Unable to set XU control '") + control.name + "': ";
}

std::string GetFailureText(const XuControl& control) {
  return std::string("Unable to get XU control '") + control.name + "': ";
}

}  // namespace zentrova::fwupdate::backend
