#pragma once
// How deep arrays and objects nest in JSON text, found in one pass without recursion, so that a
// text too deep for a recursive parser or printer is refused before either sees it.
#include <cstddef>
#include <string_view>

namespace zentrova::platform::virtualbus {

// The deepest nesting of arrays and objects outside strings ("[]" is 1, "{\"a\": [1]}" is 2);
// the scan stops once the depth passes `stopAbove` and returns that depth. For text that is not
// JSON it is the depth of the brackets up to where a JSON parser gives up, or beyond.
std::size_t JsonNestingDepth(std::string_view text, std::size_t stopAbove);

}  // namespace zentrova::platform::virtualbus
