#pragma once
// Stateless helpers of the window: the exit-code text and the keys of the version map.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::fwupdate::gui {

// A flat JSON object of integer members, in the order given.
using ZovaJsonObject = std::vector<std::pair<std::string, long long>>;

class ZovaGenUtil {
 public:
  ZovaGenUtil() = delete;

  // "%" + the pretty-printed {"exitCode": code} + "%"; nothing when the JSON text is empty.
  static std::optional<std::string> GenerateExitCodeString(int exitCode);
  // Pretty-printed JSON in the layout of the platform's serializer ("{\n  \"k\" : 1\n}").
  // Without an object: nothing, and `error` (when given) describes the failure.
  static std::optional<std::string> JsonizeObject(const ZovaJsonObject* object, std::string* error);

  // The camera's USB product id as four upper-case hex digits.
  static std::string GenerateCombinedPid();
  // The version-map key of a product id and its component versions (each may be empty):
  // "<pid>_tb_<table>" when a table-hub version is known, else the pid followed by the known
  // ones of "_ca_<video>", "_mu_<mcu2>", "_ad_<audio>", "_cd_<codec>". Nothing for an empty pid.
  static std::optional<std::string> GenerateVersionKeyFromCombinedPid(
      const std::string& combinedPid, const std::string& tableVersion,
      const std::string& videoVersion, const std::string& mcu2Version,
      const std::string& audioVersion, const std::string& codecVersion);
};

}  // namespace zentrova::fwupdate::gui
