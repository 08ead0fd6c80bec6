#include "platform/HostIdentity.h"

#include <systemd/sd-id128.h>

#include <cstdio>
#include <fstream>
#include <string_view>

namespace zentrova::platform {
namespace {

// Our application id: the node id is the machine id hashed with it, so it cannot be matched
// with the ids other programs send. Changing it changes every host's node id.
constexpr sd_id128_t kApplicationId =
    SD_ID128_MAKE(94, e8, 84, 49, 79, 7d, 49, 64, ba, ae, 8e, 77, f2, 08, df, 0f);

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// An os-release value: bare, or in single quotes, or in double quotes with backslash escapes.
std::string Unquote(std::string_view value) {
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    return std::string(value.substr(1, value.size() - 2));
  }
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      text += value[i];
    }
    return text;
  }
  return std::string(value);
}

}  // namespace

std::string HostIdentity::NodeId() {
  sd_id128_t id;
  if (sd_id128_get_machine_app_specific(kApplicationId, &id) < 0) return {};
  char text[37];
  std::snprintf(text, sizeof text,
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", id.bytes[0],
                id.bytes[1], id.bytes[2], id.bytes[3], id.bytes[4], id.bytes[5], id.bytes[6],
                id.bytes[7], id.bytes[8], id.bytes[9], id.bytes[10], id.bytes[11], id.bytes[12],
                id.bytes[13], id.bytes[14], id.bytes[15]);
  return text;
}

std::string HostIdentity::HostVersion() {
  std::string name = PrettyNameFromOsRelease("/etc/os-release");
  if (name.empty()) name = PrettyNameFromOsRelease("/usr/lib/os-release");
  return name;
}

std::string HostIdentity::PrettyNameFromOsRelease(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::string name;
  constexpr std::string_view kKey = "PRETTY_NAME=";
  while (std::getline(file, line)) {
    const std::string_view text = Trim(line);
    // A later assignment wins, as when the file is read by a shell.
    if (text.substr(0, kKey.size()) == kKey) name = Unquote(Trim(text.substr(kKey.size())));
  }
  return name;
}

}  // namespace zentrova::platform
