#pragma once
// A text from outside (a device's serial or product name) in a form that is safe to log and to
// print: control characters become visible escapes, so no line can be forged and no escape
// sequence reaches a terminal.
#include <string>
#include <string_view>

namespace zentrova::util {

// C0 controls as `\n`, `\r`, `\t` or `\x1b`, DEL as `\x7f`, the UTF-8 C1 controls as
// `\u009b`, and the backslash itself as `\\`, so that the form cannot be mistaken; every other
// byte stays as it is.
std::string VisibleText(std::string_view text);

}  // namespace zentrova::util
