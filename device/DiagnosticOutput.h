#pragma once
// Where the device layer's diagnostic lines go: standard output until a front end hands them to
// its own writer (the console's, which keeps whole lines apart and knows when output is gone).
#include <functional>
#include <string>

namespace zentrova::util {

using DiagnosticWriter = std::function<void(const std::string& text)>;

// An empty writer means standard output again. The writer may be called from any thread.
void SetDiagnosticWriter(DiagnosticWriter writer);
// `text` as it is, line breaks included, through the writer of the moment.
void WriteDiagnostic(const std::string& text);

}  // namespace zentrova::util
