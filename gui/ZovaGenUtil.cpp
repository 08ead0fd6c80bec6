/*
 * Builds the window's machine-readable texts by plain concatenation. The exit-code text wraps the
 * output of JsonizeObject, which escapes its keys through JsonString. The version key starts from
 * a product id such as the one GenerateCombinedPid returns.
 */
#include "gui/ZovaGenUtil.h"

#include <cstdio>

namespace zentrova::fwupdate::gui {

namespace {

// The camera's USB product id; the version map is keyed by it.
constexpr unsigned kCameraProductId = 0x0881;

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace

std::optional<std::string> ZovaGenUtil::GenerateExitCodeString(int exitCode) {
  const ZovaJsonObject object{{"exitCode", exitCode}};
  const std::optional<std::string> json = JsonizeObject(&object, nullptr);
  if (!json || json->empty()) return std::nullopt;
  return "%" + *json + "%";
}

std::optional<std::string> ZovaGenUtil::JsonizeObject(const ZovaJsonObject* object,
                                                      std::string* error) {
  if (object == nullptr) {
    if (error != nullptr) *error = "Error converting string to json data";
    return std::nullopt;
  }
  std::string json = "{\n";
  for (std::size_t i = 0; i < object->size(); ++i) {
    const auto& [key, value] = (*object)[i];
    json += "  " + JsonString(key) + " : " + std::to_string(value);
    // The last member gets no comma, since JSON forbids a trailing one.
    json += i + 1 < object->size() ? ",\n" : "\n";
  }
  return json + "}";
}

std::string ZovaGenUtil::GenerateCombinedPid() {
  char pid[8];
  // Padding to four digits keeps the leading zero: 0x0881 gives "0881".
  std::snprintf(pid, sizeof pid, "%04X", kCameraProductId);
  return pid;
}

std::optional<std::string> ZovaGenUtil::GenerateVersionKeyFromCombinedPid(
    const std::string& combinedPid, const std::string& tableVersion,
    const std::string& videoVersion, const std::string& mcu2Version,
    const std::string& audioVersion, const std::string& codecVersion) {
  if (combinedPid.empty()) return std::nullopt;
  // A table version replaces the component versions altogether. Without one, pid 0881 with video
  // 1.2 and audio 3.4 gives "0881_ca_1.2_ad_3.4", and with no versions just "0881".
  if (!tableVersion.empty()) return combinedPid + "_tb_" + tableVersion;
  std::string key = combinedPid;
  if (!videoVersion.empty()) key += "_ca_" + videoVersion;
  if (!mcu2Version.empty()) key += "_mu_" + mcu2Version;
  if (!audioVersion.empty()) key += "_ad_" + audioVersion;
  if (!codecVersion.empty()) key += "_cd_" + codecVersion;
  return key;
}

}  // namespace zentrova::fwupdate::gui
