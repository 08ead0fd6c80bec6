// Feeds arbitrary text to the recording reader: it refuses the text in one line naming the
// file, or reads a recording that prints back to text which reads as the same recording.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/recording/Recording.h"
#include "tests/fuzz/FuzzCheck.h"

using zentrova::fuzz::Check;
using namespace zentrova::platform::recording;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<Recording> recording = ParseRecording(text, "fuzz.json", error);
  if (!recording) {
    Check(error.rfind("fuzz.json: ", 0) == 0);
    Check(error.find('\n') == std::string::npos);
    return 0;
  }
  for (const Event& event : recording->events) {
    if (event.op == Op::Pieces) Check(event.run.pieces.size() == event.run.count);
    if (event.op == Op::Control) {
      const bool in = (event.control.setup.bmRequestType & 0x80) != 0;
      if (in) Check(event.control.received.size() == event.control.setup.wLength);
    }
  }
  const std::string printed = PrintRecording(*recording);
  const std::optional<Recording> again = ParseRecording(printed, "fuzz.json", error);
  Check(again.has_value());
  Check(again->events.size() == recording->events.size());
  Check(again->devices.size() == recording->devices.size());
  Check(PrintRecording(*again) == printed);
  return 0;
}
