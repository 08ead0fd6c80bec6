#pragma once
// Conversions of version texts.
#include <string>

namespace zentrova::util {

// Keeps the first and the last component of a version with at least three ("1.2.3.4" becomes
// "1.4"); other texts stay as they are. Changes its argument and returns a copy of the result.
std::string ConvertToMajorBuildVersionString(std::string& version);

}  // namespace zentrova::util
