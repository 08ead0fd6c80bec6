#pragma once
// The URL path of an S3 object key: each "/"-separated segment percent-encoded on its own.
#include <string>
#include <string_view>

namespace zentrova::analytic {

// "CORSO CAMERA/a b" → "/CORSO%20CAMERA/a%20b". Only the unreserved characters of RFC 3986
// stay as they are, the form SigV4 signs; empty segments are kept.
std::string ObjectKeyPath(std::string_view key);

}  // namespace zentrova::analytic
