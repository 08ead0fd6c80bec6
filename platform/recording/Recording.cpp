#include "platform/recording/Recording.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

#include "base/Sha256.h"
#include "platform/PrivateFiles.h"
#include "platform/UsbConstants.h"

namespace zentrova::platform::recording {

using nlohmann::json;

namespace {

namespace uvc = usb::uvc;

constexpr const char* kOpNames[] = {"enumerate", "open",  "descriptors", "interface", "control",
                                    "pieces",    "watch", "arrival",     "removal",   "power"};
constexpr std::size_t kOpCount = std::size(kOpNames);

// A refusal of the text, caught once at the top and turned into the one line.
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void Refuse(const std::string& why) { throw Refusal(why); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::optional<Bytes> FromBase64(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t chunk = 0;
    int padding = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      int value = 0;
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        ++padding;
      } else {
        if (padding > 0) return std::nullopt;
        const char* at = std::strchr(kBase64, c);
        if (c == '\0' || at == nullptr) return std::nullopt;
        value = static_cast<int>(at - kBase64);
      }
      chunk = chunk << 6 | static_cast<std::uint32_t>(value);
    }
    out.push_back(static_cast<std::uint8_t>(chunk >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(chunk >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(chunk));
  }
  return out;
}

// The deepest nesting of arrays and objects in JSON text, counted before the parser (which
// builds what it reads) sees it; stops counting above `stopAbove`.
std::size_t NestingDepth(std::string_view text, std::size_t stopAbove) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > stopAbove) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// Readers of one field; `what` names it in the refusal.
const json& Field(const json& object, const char* key, const std::string& what) {
  const auto found = object.find(key);
  if (found == object.end()) Refuse(what + ": no \"" + key + "\"");
  return *found;
}

std::string String(const json& value, const std::string& what) {
  if (!value.is_string()) Refuse(what + " is not a string");
  return value.get<std::string>();
}

std::uint64_t Unsigned(const json& value, std::uint64_t max, const std::string& what) {
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= max) {
    return value.get<std::uint64_t>();
  }
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    if (text.size() > 2 && text.size() <= 18 && text[0] == '0' &&
        (text[1] == 'x' || text[1] == 'X')) {
      std::uint64_t number = 0;
      bool ok = true;
      for (std::size_t i = 2; i < text.size() && ok; ++i) {
        const int digit = HexDigit(text[i]);
        ok = digit >= 0;
        number = number << 4 | static_cast<std::uint64_t>(digit < 0 ? 0 : digit);
      }
      if (ok && number <= max) return number;
    }
  }
  Refuse(what + " is not a number from 0 to " + std::to_string(max));
}

Bytes HexBytes(const json& value, std::size_t max, const std::string& what) {
  const std::string text = String(value, what);
  if (text.size() % 2 != 0 || text.size() / 2 > max) {
    Refuse(what + " is not hex text of at most " + std::to_string(max) + " bytes");
  }
  Bytes bytes(text.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexDigit(text[2 * i]);
    const int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) Refuse(what + " is not hex text");
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return bytes;
}

std::array<std::uint8_t, 32> DigestField(const json& value, const std::string& what) {
  const Bytes bytes = HexBytes(value, 32, what);
  if (bytes.size() != 32) Refuse(what + " is not a SHA-256 digest");
  std::array<std::uint8_t, 32> digest{};
  std::memcpy(digest.data(), bytes.data(), 32);
  return digest;
}

std::optional<std::string> OptionalString(const json& object, const char* key,
                                          const std::string& what) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  return String(*found, what + " \"" + key + "\"");
}

DeviceFacts ParseDevice(const json& entry, std::size_t index) {
  const std::string what = "device " + std::to_string(index);
  if (!entry.is_object()) Refuse(what + " is not an object");
  DeviceFacts facts;
  UsbDeviceInfo& info = facts.info;
  info.instanceId = String(Field(entry, "instanceId", what), what + " \"instanceId\"");
  info.vendorId = static_cast<std::uint16_t>(
      Unsigned(Field(entry, "vendorId", what), 0xFFFF, what + " \"vendorId\""));
  info.productId = static_cast<std::uint16_t>(
      Unsigned(Field(entry, "productId", what), 0xFFFF, what + " \"productId\""));
  info.bcdDevice = static_cast<std::uint16_t>(
      Unsigned(Field(entry, "bcdDevice", what), 0xFFFF, what + " \"bcdDevice\""));
  info.locationId = static_cast<std::uint32_t>(
      Unsigned(Field(entry, "locationId", what), 0xFFFFFFFF, what + " \"locationId\""));
  info.serialNumber = OptionalString(entry, "serialNumber", what);
  info.productName = OptionalString(entry, "productName", what);
  const json& ancestors = Field(entry, "ancestors", what);
  if (!ancestors.is_array() || ancestors.size() > 32) {
    Refuse(what + " \"ancestors\" is not a list of at most 32");
  }
  for (const json& ancestor : ancestors) {
    UsbAncestor entryOut;
    if (!ancestor.is_null()) {
      entryOut.productId =
          static_cast<std::uint16_t>(Unsigned(ancestor, 0xFFFF, what + " ancestor"));
    }
    info.ancestors.push_back(entryOut);
  }
  if (const auto found = entry.find("descriptors"); found != entry.end()) {
    facts.descriptors = HexBytes(*found, 0xFFFF, what + " \"descriptors\"");
  }
  return facts;
}

// "a1 81 0100 0800 0004": bmRequestType, bRequest, wValue, wIndex, wLength in hex.
ControlSetup ParseSetup(const json& value, const std::string& what) {
  const std::string text = String(value, what + " \"setup\"");
  const auto field = [&](std::size_t at, std::size_t digits) {
    std::uint32_t number = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
      const int digit = HexDigit(text[i]);
      if (digit < 0) Refuse(what + " \"setup\" is not \"rt rq vvvv iiii llll\" in hex");
      number = number << 4 | static_cast<std::uint32_t>(digit);
    }
    return number;
  };
  if (text.size() != 20 || text[2] != ' ' || text[5] != ' ' || text[10] != ' ' || text[15] != ' ') {
    Refuse(what + " \"setup\" is not \"rt rq vvvv iiii llll\" in hex");
  }
  ControlSetup setup;
  setup.bmRequestType = static_cast<std::uint8_t>(field(0, 2));
  setup.bRequest = static_cast<std::uint8_t>(field(3, 2));
  setup.wValue = static_cast<std::uint16_t>(field(6, 4));
  setup.wIndex = static_cast<std::uint16_t>(field(11, 4));
  setup.wLength = static_cast<std::uint16_t>(field(16, 4));
  return setup;
}

void ParseNames(const json& entry, std::string& unitName, std::string& controlName) {
  const auto found = entry.find("uvc");
  if (found == entry.end() || !found->is_object()) return;
  if (const auto unit = found->find("unitName"); unit != found->end() && unit->is_string()) {
    unitName = unit->get<std::string>();
  }
  if (const auto control = found->find("control");
      control != found->end() && control->is_string()) {
    controlName = control->get<std::string>();
  }
}

Op ParseOp(const json& entry, const std::string& what) {
  const std::string name = String(Field(entry, "op", what), what + " \"op\"");
  for (std::size_t i = 0; i < kOpCount; ++i) {
    if (name == kOpNames[i]) return static_cast<Op>(i);
  }
  Refuse(what +
         ": unknown op (not one of enumerate, open, descriptors, interface, control, "
         "pieces, watch, arrival, removal, power)");
}

bool IsIn(const ControlSetup& setup) { return (setup.bmRequestType & usb::kDirectionIn) != 0; }

Event ParseEvent(const json& entry, std::size_t index, std::size_t deviceCount) {
  const std::string what = "event " + std::to_string(index + 1);
  if (!entry.is_object()) Refuse(what + " is not an object");
  if (Unsigned(Field(entry, "n", what), std::numeric_limits<std::uint32_t>::max(),
               what + " \"n\"") != index + 1) {
    Refuse(what + ": \"n\" is not " + std::to_string(index + 1) + " (events out of order)");
  }
  Event event;
  event.op = ParseOp(entry, what);
  if (const auto t = entry.find("t"); t != entry.end()) {
    if (!t->is_number() || !(t->get<double>() >= 0)) Refuse(what + " \"t\" is not a time");
    event.time = t->get<double>();
  }
  const auto device = [&](const json& value) {
    const std::uint64_t number =
        Unsigned(value, deviceCount == 0 ? 0 : deviceCount - 1, what + " device");
    if (deviceCount == 0) Refuse(what + " names a device, and the recording has none");
    return static_cast<std::size_t>(number);
  };
  const auto handle = [&] {
    return static_cast<std::uint32_t>(
        Unsigned(Field(entry, "handle", what), 0xFFFFFFFF, what + " \"handle\""));
  };
  const auto result = [&] {
    return static_cast<std::uint32_t>(
        Unsigned(Field(entry, "result", what), 0xFFFFFFFF, what + " \"result\""));
  };
  switch (event.op) {
    case Op::Enumerate: {
      const json& devices = Field(entry, "devices", what);
      if (!devices.is_array() || devices.size() > 256) {
        Refuse(what + " \"devices\" is not a list of at most 256");
      }
      for (const json& value : devices) event.devices.push_back(device(value));
      break;
    }
    case Op::Open:
      event.device = device(Field(entry, "device", what));
      event.handle = handle();
      event.result = result();
      if ((event.handle == 0) == (event.result == usbresult::kSuccess)) {
        Refuse(what + ": an open has a handle exactly when it succeeded");
      }
      break;
    case Op::Descriptors:
      event.device = device(Field(entry, "device", what));
      event.descriptors =
          HexBytes(Field(entry, "descriptors", what), 0xFFFF, what + " \"descriptors\"");
      break;
    case Op::Interface:
      event.handle = handle();
      event.interfaceClass = static_cast<std::uint8_t>(
          Unsigned(Field(entry, "class", what), 0xFF, what + " \"class\""));
      event.interfaceSubClass = static_cast<std::uint8_t>(
          Unsigned(Field(entry, "subClass", what), 0xFF, what + " \"subClass\""));
      event.result = result();
      event.interfaceNumber = static_cast<std::uint8_t>(
          Unsigned(Field(entry, "number", what), 0xFF, what + " \"number\""));
      break;
    case Op::Control: {
      event.handle = handle();
      ControlExchange& control = event.control;
      control.setup = ParseSetup(Field(entry, "setup", what), what);
      control.transferred = control.setup.wLength;
      if (const auto found = entry.find("result"); found != entry.end()) {
        control.result =
            static_cast<std::uint32_t>(Unsigned(*found, 0xFFFFFFFF, what + " \"result\""));
      }
      if (const auto found = entry.find("transferred"); found != entry.end()) {
        control.transferred = static_cast<std::uint16_t>(
            Unsigned(*found, control.setup.wLength, what + " \"transferred\""));
      }
      if (IsIn(control.setup)) {
        control.received =
            HexBytes(Field(entry, "received", what), control.setup.wLength, what + " \"received\"");
        if (control.received.size() != control.setup.wLength) {
          Refuse(what + " \"received\" does not hold wLength bytes");
        }
      } else if (control.setup.wLength > kMaxPlainPayload) {
        control.sentSha256 =
            DigestField(Field(entry, "sentSha256", what), what + " \"sentSha256\"");
      } else {
        control.sent =
            HexBytes(Field(entry, "sent", what), control.setup.wLength, what + " \"sent\"");
        if (control.sent.size() != control.setup.wLength) {
          Refuse(what + " \"sent\" does not hold wLength bytes");
        }
      }
      if (const auto error = entry.find("errno"); error != entry.end()) {
        control.error = static_cast<int>(Unsigned(*error, 4095, what + " \"errno\""));
      }
      ParseNames(entry, control.unitName, control.controlName);
      break;
    }
    case Op::Pieces: {
      event.handle = handle();
      PieceRun& run = event.run;
      run.setup = ParseSetup(Field(entry, "setup", what), what);
      if (IsIn(run.setup) || run.setup.wLength == 0) {
        Refuse(what + ": pieces are writes of at least one byte");
      }
      run.count = Unsigned(Field(entry, "count", what), 1u << 26, what + " \"count\"");
      run.bytes =
          Unsigned(Field(entry, "bytes", what), std::uint64_t{1} << 40, what + " \"bytes\"");
      if (run.count == 0 || run.bytes != run.count * run.setup.wLength) {
        Refuse(what + ": \"bytes\" is not \"count\" pieces of wLength bytes");
      }
      run.sha256 = DigestField(Field(entry, "sha256", what), what + " \"sha256\"");
      const std::optional<Bytes> digests =
          FromBase64(String(Field(entry, "pieceDigests", what), what + " \"pieceDigests\""));
      if (!digests || digests->size() != run.count * 8) {
        Refuse(what + " \"pieceDigests\" is not base64 of 8 bytes for each piece");
      }
      run.pieces.resize(run.count);
      for (std::size_t i = 0; i < run.count; ++i) {
        std::uint64_t value = 0;
        for (std::size_t k = 0; k < 8; ++k) value = value << 8 | (*digests)[i * 8 + k];
        run.pieces[i] = value;
      }
      ParseNames(entry, run.unitName, run.controlName);
      break;
    }
    case Op::Watch:
      event.watch = static_cast<std::uint32_t>(
          Unsigned(Field(entry, "watch", what), 0xFFFF, what + " \"watch\""));
      break;
    case Op::Arrival:
    case Op::Removal:
      event.watch = static_cast<std::uint32_t>(
          Unsigned(Field(entry, "watch", what), 0xFFFF, what + " \"watch\""));
      event.device = device(Field(entry, "device", what));
      break;
    case Op::Power: {
      const json& sources = Field(entry, "sources", what);
      if (!sources.is_array() || sources.size() > 64) {
        Refuse(what + " \"sources\" is not a list of at most 64");
      }
      for (const json& source : sources) {
        if (!source.is_object()) Refuse(what + ": a power source is not an object");
        PowerSource power;
        power.capacity = static_cast<int>(
            Unsigned(Field(source, "capacity", what), 100, what + " \"capacity\""));
        const json& charging = Field(source, "charging", what);
        if (!charging.is_boolean()) Refuse(what + " \"charging\" is not true or false");
        power.charging = charging.get<bool>();
        event.power.push_back(power);
      }
      break;
    }
  }
  return event;
}

Recording Parse(const std::string& text) {
  if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
    Refuse("not a recording (a NUL byte at offset " + std::to_string(nul) + ")");
  }
  if (NestingDepth(text, kMaxNesting) > kMaxNesting) {
    Refuse("nested more than " + std::to_string(kMaxNesting) + " levels deep");
  }
  json document;
  try {
    document = json::parse(text);
  } catch (const json::parse_error& error) {
    Refuse("not valid JSON (at byte " + std::to_string(error.byte) + ")");
  }
  if (!document.is_object()) Refuse("not a recording (not a JSON object)");
  const auto format = document.find("format");
  if (format == document.end() || *format != kFormatName) {
    Refuse(std::string("not a recording (no \"format\": \"") + kFormatName + "\")");
  }
  const auto version = document.find("formatVersion");
  if (version == document.end() || !version->is_number_integer()) {
    Refuse("no \"formatVersion\"");
  }
  if (*version != kFormatVersion) {
    const std::string number =
        version->is_number_unsigned() || version->is_number_integer() ? version->dump() : "?";
    Refuse("format version " + number + "; this program replays version " +
           std::to_string(kFormatVersion));
  }
  Recording recording;
  recording.origin.program = OptionalString(document, "program", "the recording").value_or("");
  recording.origin.kernel = OptionalString(document, "kernel", "the recording").value_or("");
  recording.origin.host = OptionalString(document, "host", "the recording").value_or("");
  const json& devices = Field(document, "devices", "the recording");
  if (!devices.is_array() || devices.size() > 4096) {
    Refuse("\"devices\" is not a list of at most 4096");
  }
  for (std::size_t i = 0; i < devices.size(); ++i) {
    recording.devices.push_back(ParseDevice(devices[i], i));
  }
  const json& events = Field(document, "events", "the recording");
  if (!events.is_array()) Refuse("\"events\" is not a list");
  recording.events.reserve(events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    recording.events.push_back(ParseEvent(events[i], i, recording.devices.size()));
  }
  return recording;
}

}  // namespace

// The file's text as it is written: room taken ahead, characters put straight into it. Tens of
// thousands of short pieces go in; a string append each would cost more than the rest of the
// recording.
class TextOut {
 public:
  explicit TextOut(std::size_t expected) { Grow(expected); }

  char* Room(std::size_t size) {
    if (static_cast<std::size_t>(end_ - at_) < size) Grow(size);
    return at_;
  }
  void Advance(char* end) { at_ = end; }
  void Put(char c) {
    *Room(1) = c;
    ++at_;
  }
  void Put(std::string_view text) {
    std::memcpy(Room(text.size()), text.data(), text.size());
    at_ += text.size();
  }
  template <std::size_t N>
  void Put(const char (&literal)[N]) {
    Put(std::string_view(literal, N - 1));
  }
  std::string Take() const { return std::string(buffer_.get(), at_); }

 private:
  // Room for `size` more, in a buffer not filled ahead (a string's resize would write it all).
  void Grow(std::size_t size) {
    const std::size_t used = buffer_ ? static_cast<std::size_t>(at_ - buffer_.get()) : 0;
    const std::size_t capacity = std::max(
        {std::size_t{4096}, 2 * static_cast<std::size_t>(end_ - buffer_.get()), used + size});
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (used > 0) std::memcpy(grown.get(), buffer_.get(), used);
    buffer_ = std::move(grown);
    at_ = buffer_.get() + used;
    end_ = buffer_.get() + capacity;
  }

  std::unique_ptr<char[]> buffer_;
  char* at_ = nullptr;
  char* end_ = nullptr;
};

namespace {

// A JSON object of the writer: the bytes are those the JSON library's dump() gives for the same
// values, and no document is built for them.
class JsonObject {
 public:
  explicit JsonObject(TextOut& out) : out_(out) {}
  JsonObject(const JsonObject&) = delete;
  JsonObject& operator=(const JsonObject&) = delete;
  ~JsonObject() {
    if (first_) out_.Put('{');
    out_.Put('}');
  }

  // Starts the member `key`: its value is put next.
  template <std::size_t N>
  TextOut& Key(const char (&key)[N]) {
    out_.Put(first_ ? '{' : ',');
    first_ = false;
    out_.Put('"');
    out_.Put(key);
    out_.Put("\":");
    return out_;
  }

 private:
  TextOut& out_;
  bool first_ = true;
};

void PutUnsigned(TextOut& out, std::uint64_t value) {
  char* at = out.Room(20);
  out.Advance(std::to_chars(at, at + 20, value).ptr);
}

void PutSigned(TextOut& out, std::int64_t value) {
  char* at = out.Room(21);
  out.Advance(std::to_chars(at, at + 21, value).ptr);
}

// A time as the JSON library prints the double, in its own shortest form ("0.0", "12.5",
// "1.2e-05"), so that a recording read back prints as the same bytes.
void PutSeconds(TextOut& out, double seconds) {
  if (!std::isfinite(seconds)) {
    out.Put("null");
    return;
  }
  char* at = out.Room(64);
  out.Advance(nlohmann::detail::to_chars(at, at + 64, seconds));
}

// Bytes 0x80 and up that start a well-formed UTF-8 sequence: its length; 0 for any other.
std::size_t Utf8Sequence(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  std::size_t length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

// A JSON string. A byte that is not part of well-formed UTF-8 (a camera's serial can hold
// anything) becomes U+FFFD: the file stays one that a JSON reader takes.
void PutString(TextOut& out, std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // The characters that go out as they are: printable ASCII but the quote and the backslash.
  static constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
  }();
  out.Put('"');
  std::size_t plain = 0;  // where the characters not put yet begin
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    if (kPlain[c]) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      if (const std::size_t length = Utf8Sequence(text, i); length > 0) {
        i += length;
        continue;
      }
    }
    out.Put(text.substr(plain, i - plain));
    switch (c) {
      case '"': out.Put("\\\""); break;
      case '\\': out.Put("\\\\"); break;
      case '\b': out.Put("\\b"); break;
      case '\f': out.Put("\\f"); break;
      case '\n': out.Put("\\n"); break;
      case '\r': out.Put("\\r"); break;
      case '\t': out.Put("\\t"); break;
      default:
        if (c < 0x20) {
          out.Put("\\u00");
          out.Put(kDigits[c >> 4]);
          out.Put(kDigits[c & 15]);
        } else {
          out.Put("\xEF\xBF\xBD");
        }
    }
    plain = ++i;
  }
  out.Put(text.substr(plain));
  out.Put('"');
}

void PutHex(TextOut& out, const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char* at = out.Room(2 * size + 2);
  *at++ = '"';
  for (std::size_t i = 0; i < size; ++i) {
    *at++ = kDigits[data[i] >> 4];
    *at++ = kDigits[data[i] & 15];
  }
  *at++ = '"';
  out.Advance(at);
}

// `digits` hex digits of `value`, as "0x..." text or bare.
void PutHexNumber(TextOut& out, std::uint64_t value, int digits, bool quoted = true) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char* at = out.Room(static_cast<std::size_t>(digits) + 4);
  if (quoted) {
    *at++ = '"';
    *at++ = '0';
    *at++ = 'x';
  }
  for (int i = digits - 1; i >= 0; --i, value >>= 4) at[i] = kDigits[value & 15];
  at += digits;
  if (quoted) *at++ = '"';
  out.Advance(at);
}

// "a1 81 0100 0800 0004"
void PutSetup(TextOut& out, const ControlSetup& setup) {
  out.Put('"');
  PutHexNumber(out, setup.bmRequestType, 2, false);
  out.Put(' ');
  PutHexNumber(out, setup.bRequest, 2, false);
  out.Put(' ');
  PutHexNumber(out, setup.wValue, 4, false);
  out.Put(' ');
  PutHexNumber(out, setup.wIndex, 4, false);
  out.Put(' ');
  PutHexNumber(out, setup.wLength, 4, false);
  out.Put('"');
}

// The first 8 bytes of each piece's digest, big-endian, as base64.
void PutPieceDigests(TextOut& out, const std::vector<std::uint64_t>& pieces) {
  const std::size_t size = pieces.size() * 8;
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(pieces[i / 8] >> (8 * (7 - i % 8)) & 0xFF);
  };
  char* at = out.Room((size + 2) / 3 * 4 + 2);
  *at++ = '"';
  for (std::size_t i = 0; i < size; i += 3) {
    const std::size_t left = size - i;
    const std::uint32_t chunk =
        byte(i) << 16 | (left > 1 ? byte(i + 1) << 8 : 0) | (left > 2 ? byte(i + 2) : 0);
    *at++ = kBase64[chunk >> 18 & 63];
    *at++ = kBase64[chunk >> 12 & 63];
    *at++ = left > 1 ? kBase64[chunk >> 6 & 63] : '=';
    *at++ = left > 2 ? kBase64[chunk & 63] : '=';
  }
  *at++ = '"';
  out.Advance(at);
}

// The request in UVC terms, when it is a class request to an interface.
void PutUvc(JsonObject& out, const ControlSetup& setup, const std::string& unitName,
            const std::string& controlName) {
  if ((setup.bmRequestType & usb::kTypeMask) != usb::kTypeClass ||
      (setup.bmRequestType & usb::kRecipientMask) != usb::kRecipientInterface) {
    return;
  }
  const char* query = UvcQueryName(setup.bRequest);
  if (query == nullptr) return;
  JsonObject terms(out.Key("uvc"));
  PutString(terms.Key("query"), query);
  PutUnsigned(terms.Key("unit"), setup.wIndex >> 8);
  if (!unitName.empty()) PutString(terms.Key("unitName"), unitName);
  PutUnsigned(terms.Key("selector"), setup.wValue >> 8);
  if (!controlName.empty()) PutString(terms.Key("control"), controlName);
}

}  // namespace

// The text of a request's handle, setup and UVC terms, for the few different requests that
// make up the thousands of a recording (the EEPROM's address, write and read): each is printed
// once, and copied after that.
class RequestTexts {
 public:
  // The members "handle", "setup" and "uvc" (when it has them), each after a comma.
  std::string_view Of(std::uint32_t handle, const ControlSetup& setup, const std::string& unitName,
                      const std::string& controlName) {
    for (const Entry& entry : entries_) {
      if (entry.handle == handle && SameSetup(entry.setup, setup) && entry.unitName == unitName &&
          entry.controlName == controlName) {
        return entry.text;
      }
    }
    if (entries_.size() == kEntries) entries_.erase(entries_.begin());
    Entry& entry = entries_.emplace_back();
    entry.handle = handle;
    entry.setup = setup;
    entry.unitName = unitName;
    entry.controlName = controlName;
    TextOut text(256);
    {
      JsonObject members(text);
      PutUnsigned(members.Key("handle"), handle);
      PutSetup(members.Key("setup"), setup);
      PutUvc(members, setup, unitName, controlName);
    }
    entry.text = text.Take();
    // Without the braces of the object it was printed in: its members go into the event's.
    entry.text.front() = ',';
    entry.text.pop_back();
    return entry.text;
  }

 private:
  static constexpr std::size_t kEntries = 16;
  struct Entry {
    std::uint32_t handle = 0;
    ControlSetup setup;
    std::string unitName;
    std::string controlName;
    std::string text;
  };
  static bool SameSetup(const ControlSetup& a, const ControlSetup& b) {
    return a.bmRequestType == b.bmRequestType && a.bRequest == b.bRequest && a.wValue == b.wValue &&
           a.wIndex == b.wIndex && a.wLength == b.wLength;
  }
  std::vector<Entry> entries_;
};

namespace {

void PutEvent(TextOut& text, RequestTexts& requests, const Event& event, std::size_t index,
              const std::string& unitName, const std::string& controlName) {
  JsonObject out(text);
  PutUnsigned(out.Key("n"), index + 1);
  // Microseconds are enough to read; more digits only make the file longer. Rounded, not cut:
  // a time read back from a file (0.512427 is 0.51242699...) prints as it was read.
  PutSeconds(out.Key("t"), static_cast<double>(std::llround(event.time * 1e6)) / 1e6);
  PutString(out.Key("op"), OpName(event.op));
  switch (event.op) {
    case Op::Enumerate: {
      TextOut& list = out.Key("devices");
      list.Put('[');
      for (std::size_t i = 0; i < event.devices.size(); ++i) {
        if (i > 0) list.Put(',');
        PutUnsigned(list, event.devices[i]);
      }
      list.Put(']');
      break;
    }
    case Op::Open:
      PutUnsigned(out.Key("device"), event.device);
      PutUnsigned(out.Key("handle"), event.handle);
      PutHexNumber(out.Key("result"), event.result, 8);
      break;
    case Op::Descriptors:
      PutUnsigned(out.Key("device"), event.device);
      PutHex(out.Key("descriptors"), event.descriptors.data(), event.descriptors.size());
      break;
    case Op::Interface:
      PutUnsigned(out.Key("handle"), event.handle);
      PutUnsigned(out.Key("class"), event.interfaceClass);
      PutUnsigned(out.Key("subClass"), event.interfaceSubClass);
      PutHexNumber(out.Key("result"), event.result, 8);
      PutUnsigned(out.Key("number"), event.interfaceNumber);
      break;
    case Op::Control: {
      const ControlExchange& control = event.control;
      text.Put(requests.Of(event.handle, control.setup, unitName, controlName));
      if (IsIn(control.setup)) {
        PutHex(out.Key("received"), control.received.data(), control.received.size());
      } else if (control.sentSha256) {
        PutHex(out.Key("sentSha256"), control.sentSha256->data(), 32);
      } else {
        PutHex(out.Key("sent"), control.sent.data(), control.sent.size());
      }
      // Left out when they say what most requests say: all bytes moved, success.
      if (control.transferred != control.setup.wLength) {
        PutUnsigned(out.Key("transferred"), control.transferred);
      }
      if (control.result != usbresult::kSuccess) PutHexNumber(out.Key("result"), control.result, 8);
      if (control.error != 0) {
        PutSigned(out.Key("errno"), control.error);
        PutString(out.Key("errnoName"), ErrnoName(control.error));
      }
      break;
    }
    case Op::Pieces: {
      const PieceRun& run = event.run;
      text.Put(requests.Of(event.handle, run.setup, unitName, controlName));
      PutUnsigned(out.Key("count"), run.count);
      PutUnsigned(out.Key("bytes"), run.bytes);
      PutHex(out.Key("sha256"), run.sha256.data(), 32);
      PutPieceDigests(out.Key("pieceDigests"), run.pieces);
      break;
    }
    case Op::Watch: PutUnsigned(out.Key("watch"), event.watch); break;
    case Op::Arrival:
    case Op::Removal:
      PutUnsigned(out.Key("watch"), event.watch);
      PutUnsigned(out.Key("device"), event.device);
      break;
    case Op::Power: {
      TextOut& list = out.Key("sources");
      list.Put('[');
      for (std::size_t i = 0; i < event.power.size(); ++i) {
        if (i > 0) list.Put(',');
        JsonObject source(list);
        PutSigned(source.Key("capacity"), event.power[i].capacity);
        source.Key("charging")
            .Put(event.power[i].charging ? std::string_view("true") : std::string_view("false"));
      }
      list.Put(']');
      break;
    }
  }
}

void PutOptionalString(TextOut& out, const std::optional<std::string>& value) {
  if (value) {
    PutString(out, *value);
  } else {
    out.Put("null");
  }
}

void PutDevice(TextOut& text, const DeviceFacts& facts, std::size_t index) {
  const UsbDeviceInfo& info = facts.info;
  JsonObject out(text);
  PutUnsigned(out.Key("device"), index);
  PutString(out.Key("instanceId"), info.instanceId);
  PutHexNumber(out.Key("vendorId"), info.vendorId, 4);
  PutHexNumber(out.Key("productId"), info.productId, 4);
  PutHexNumber(out.Key("bcdDevice"), info.bcdDevice, 4);
  PutHexNumber(out.Key("locationId"), info.locationId, 8);
  PutOptionalString(out.Key("serialNumber"), info.serialNumber);
  PutOptionalString(out.Key("productName"), info.productName);
  TextOut& ancestors = out.Key("ancestors");
  ancestors.Put('[');
  for (std::size_t i = 0; i < info.ancestors.size(); ++i) {
    if (i > 0) ancestors.Put(',');
    if (info.ancestors[i].productId) {
      PutHexNumber(ancestors, *info.ancestors[i].productId, 4);
    } else {
      ancestors.Put("null");
    }
  }
  ancestors.Put(']');
  if (!facts.descriptors.empty()) {
    PutHex(out.Key("descriptors"), facts.descriptors.data(), facts.descriptors.size());
  }
}

}  // namespace

bool IsNotification(Op op) { return op == Op::Arrival || op == Op::Removal; }

const char* OpName(Op op) { return kOpNames[static_cast<std::size_t>(op)]; }

std::optional<Recording> ParseRecording(const std::string& text, const std::string& name,
                                        std::string& error) {
  try {
    return Parse(text);
  } catch (const Refusal& refusal) {
    error = name + ": " + refusal.what();
  } catch (const json::exception&) {
    // A value of an unexpected type that a check above let through; still one line.
    error = name + ": not a recording this program can read";
  }
  return std::nullopt;
}

std::optional<Recording> ReadRecording(const std::string& path, std::string& error) {
  std::optional<std::string> text = ReadSmallFile(path, kMaxRecordingBytes, error);
  if (!text) {
    if (error.empty()) error = path + ": no such file";
    // A link is refused by its errno text (ELOOP reads "Too many levels of symbolic links").
    for (char& c : error) {
      if (c == '\n') c = ' ';
    }
    return std::nullopt;
  }
  return ParseRecording(*text, path, error);
}

std::string PrintRecording(const Recording& recording) {
  RecordingPrinter printer(recording.origin, recording.events.size() * 160);
  for (const DeviceFacts& facts : recording.devices) printer.AddDevice(facts);
  for (const Event& event : recording.events) {
    const bool run = event.op == Op::Pieces;
    printer.AddEvent(event, run ? event.run.unitName : event.control.unitName,
                     run ? event.run.controlName : event.control.controlName);
  }
  return printer.Finish();
}

RecordingPrinter::RecordingPrinter(const RecordingOrigin& origin, std::size_t expectedBytes)
    : out_(std::make_unique<TextOut>(expectedBytes + 4096)),
      requests_(std::make_unique<RequestTexts>()) {
  TextOut& out = *out_;
  // One event a line: a person reads down the conversation, and a diff shows what changed.
  out.Put("{\n  \"format\": ");
  PutString(out, kFormatName);
  out.Put(",\n  \"formatVersion\": ");
  PutSigned(out, kFormatVersion);
  out.Put(",\n  \"program\": ");
  PutString(out, origin.program);
  out.Put(",\n  \"kernel\": ");
  PutString(out, origin.kernel);
  out.Put(",\n  \"host\": ");
  PutString(out, origin.host);
  out.Put(",\n  \"devices\": [");
}

RecordingPrinter::~RecordingPrinter() = default;

void RecordingPrinter::AddDevice(const DeviceFacts& facts) {
  out_->Put(devices_ == 0 ? std::string_view("\n    ") : std::string_view(",\n    "));
  PutDevice(*out_, facts, devices_++);
}

void RecordingPrinter::CloseDevices() {
  if (devicesClosed_) return;
  devicesClosed_ = true;
  out_->Put(devices_ == 0 ? std::string_view("],\n") : std::string_view("\n  ],\n"));
  out_->Put("  \"events\": [");
}

void RecordingPrinter::AddEvent(const Event& event, const std::string& unitName,
                                const std::string& controlName) {
  CloseDevices();
  out_->Put(events_ == 0 ? std::string_view("\n    ") : std::string_view(",\n    "));
  PutEvent(*out_, *requests_, event, events_++, unitName, controlName);
}

std::string RecordingPrinter::Finish() {
  CloseDevices();
  out_->Put(events_ == 0 ? std::string_view("]\n}\n") : std::string_view("\n  ]\n}\n"));
  return out_->Take();
}

std::array<std::uint8_t, 32> Sha256Of(const std::uint8_t* data, std::size_t size) {
  util::Sha256 hash;
  hash.Update(data, size);
  return hash.Digest();
}

std::uint64_t PieceDigest(const std::uint8_t* data, std::size_t size) {
  const std::array<std::uint8_t, 32> digest = Sha256Of(data, size);
  std::uint64_t value = 0;
  for (std::size_t k = 0; k < 8; ++k) value = value << 8 | digest[k];
  return value;
}

std::string Hex(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    text[2 * i] = kDigits[data[i] >> 4];
    text[2 * i + 1] = kDigits[data[i] & 15];
  }
  return text;
}

std::string HexNumber(std::uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4)
    text[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return "0x" + text;
}

const char* UvcQueryName(std::uint8_t request) {
  switch (request) {
    case uvc::kSetCur: return "SET_CUR";
    case uvc::kGetCur: return "GET_CUR";
    case uvc::kGetMin: return "GET_MIN";
    case uvc::kGetMax: return "GET_MAX";
    case uvc::kGetRes: return "GET_RES";
    case uvc::kGetLen: return "GET_LEN";
    case uvc::kGetInfo: return "GET_INFO";
    case uvc::kGetDef: return "GET_DEF";
    default: return nullptr;
  }
}

std::string ErrnoName(int error) {
  const char* name = strerrorname_np(error);
  return name != nullptr ? name : std::to_string(error);
}

std::string DescribeSetup(const ControlSetup& setup, const std::string& controlName) {
  const char* query = UvcQueryName(setup.bRequest);
  if ((setup.bmRequestType & usb::kTypeMask) == usb::kTypeClass && query != nullptr) {
    std::string text = std::string(query) + " unit " + std::to_string(setup.wIndex >> 8) +
                       " selector " + std::to_string(setup.wValue >> 8);
    if (!controlName.empty()) text += " (" + controlName + ")";
    return text + " of " + std::to_string(setup.wLength) + " bytes";
  }
  return "request " + HexNumber(setup.bmRequestType, 2) + " " + HexNumber(setup.bRequest, 2) +
         " wValue " + HexNumber(setup.wValue, 4) + " wIndex " + HexNumber(setup.wIndex, 4) +
         " wLength " + std::to_string(setup.wLength);
}

}  // namespace zentrova::platform::recording
