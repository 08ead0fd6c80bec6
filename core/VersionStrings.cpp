/*
 * Shortens a version text in place by cutting out its middle components.
 */
#include "core/VersionStrings.h"

namespace zentrova::util {

std::string ConvertToMajorBuildVersionString(std::string& version) {
  const auto first = version.find('.');
  const auto last = version.rfind('.');
  if (first != std::string::npos && last != first) version.erase(first, last - first);
  return version;
}

}  // namespace zentrova::util
