#pragma once
// Standard base64 (RFC 4648, with padding), for the record data of the delivery stream.
#include <string>
#include <string_view>

namespace zentrova::analytic {

std::string Base64Encode(std::string_view bytes);

}  // namespace zentrova::analytic
