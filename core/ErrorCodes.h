#pragma once
// The text keys of the error codes a user may see, and their localized sentences (the codes
// that the layers set are named in base/ErrorCode.h; a camera task's own codes come with its
// registration, core/TaskRegistry.h).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/ErrorCode.h"

namespace zentrova::util {

// The IDS_... text key of a code; nothing for a code without one.
std::optional<std::string> ErrorCodeKey(int code);
// Every code that has a key, with its key, in ascending order of code: the general ones and
// those of the registered camera tasks.
std::vector<std::pair<int, std::string>> ErrorCodeKeys();
// The localized sentence of a code from the main bundle's string table (the key itself when the
// table has no text for it). False, with `text` unchanged, for a code without a key.
bool GetErrorCodeDescription(int code, std::string& text);

}  // namespace zentrova::util
