/*
 * Turns scenario text into checked devices, power sources and a time scale, or into a message
 * saying why not. The text is held against size, NUL and nesting limits, then parsed, then read by
 * small readers that throw Refusal on a bad value; ParseDevice and Parse catch it and put the
 * device's id or the scenario's name in front. ParseDevice serves single entries as well as the
 * whole list. Parse checks parents across the list before it derives locations, because that step
 * follows parents recursively. Keys that no reader asks for are passed over without an error.
 */
#include "platform/virtual/Scenario.h"

#include <csignal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

#include "platform/virtual/CameraCatalogue.h"
#include "platform/virtual/JsonNesting.h"

namespace zentrova::platform::virtualbus {

namespace {

using nlohmann::json;

// A fault in the scenario; caught in this file and turned into the one-line message.
class Refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Reads a JSON integer or a "0x..." text no larger than `max`; `what` opens the message of a
// refusal. A fraction such as 3.0 is neither and ends in the last branch.
std::uint64_t Number(const json& value, const std::string& what, std::uint64_t max) {
  std::uint64_t number = 0;
  if (value.is_number_unsigned()) {
    number = value.get<std::uint64_t>();
  } else if (value.is_number_integer()) {
    // is_number_integer() also holds for unsigned values, so the unsigned test has to come first;
    // a number from parsed text gets here only with a minus sign.
    throw Refusal(what + " must not be negative");
  } else if (value.is_string()) {
    const std::string text = value.get<std::string>();
    // At least one digit must follow the prefix, and at most 16: that is 64 bits, so the shifts
    // below push no digit out of `number`.
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X') ||
        text.size() > 18) {
      throw Refusal(what + " must be a number or a \"0x...\" string, not " + Quoted(text));
    }
    for (std::size_t i = 2; i < text.size(); ++i) {
      const char c = text[i];
      int digit = (c >= '0' && c <= '9')   ? c - '0'
                  : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                           : -1;
      if (digit < 0) {
        throw Refusal(what + " must be a number or a \"0x...\" string, not " + Quoted(text));
      }
      // Each digit moves the earlier ones up by four bits: "0x1F" gives 1, then 1 << 4 | 15 = 31.
      number = number << 4 | static_cast<std::uint64_t>(digit);
    }
  } else {
    throw Refusal(what + " must be a number or a \"0x...\" string");
  }
  // Both spellings pass this test, and callers rely on it when they cast the result to a narrower
  // type.
  if (number > max) throw Refusal(what + " is out of range");
  return number;
}

// An empty text is accepted; a caller that needs more tests for it, as the "signalAt" hold does.
std::string Text(const json& value, const std::string& what) {
  if (!value.is_string()) throw Refusal(what + " must be a text");
  return value.get<std::string>();
}

bool Flag(const json& value, const std::string& what) {
  if (!value.is_boolean()) throw Refusal(what + " must be true or false");
  return value.get<bool>();
}

// Null means the key is absent. A key whose value is JSON null counts as present and is then
// refused by its reader for having the wrong type. The pointer leads into `object`, so it must not
// outlive it.
const json* Field(const json& object, const char* name) {
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

Channel ChannelOf(const std::string& text, const std::string& what) {
  if (text == "video") return Channel::Video;
  if (text == "ble") return Channel::Ble;
  throw Refusal(what + ": unknown channel " + Quoted(text) + " (\"video\" or \"ble\")");
}

// Takes a brand name, a "0x..." text or a JSON number. Other text is refused here rather than in
// Number so that the message can list the names; "0x1G" does go on to Number and gets its message.
std::uint8_t BrandByte(const json& value) {
  if (value.is_string()) {
    const std::string brand = value.get<std::string>();
    if (brand == "zentrova") return kBrandZentrova;
    if (brand == "miravolt") return kBrandMiravolt;
    if (brand == "none") return 0x00;
    if (brand.rfind("0x", 0) != 0 && brand.rfind("0X", 0) != 0) {
      throw Refusal("unknown eeprom brand " + Quoted(brand) +
                    " (\"zentrova\", \"miravolt\", \"none\" or a byte)");
    }
  }
  return static_cast<std::uint8_t>(Number(value, "the eeprom brand", 0xFF));
}

// Two digits make a byte, high digit first, without prefix or separators: "1f" gives 1, then 1 <<
// 4 | 15 = 0x1F. An empty text has an even length and is caught by the minimum size at the end.
std::vector<std::uint8_t> HexBytes(const std::string& hex) {
  if (hex.size() % 2 != 0) throw Refusal("\"eepromBytes\" must have an even number of hex digits");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int value = 0;
    for (std::size_t k = i; k < i + 2; ++k) {
      const char c = hex[k];
      const int digit = (c >= '0' && c <= '9')   ? c - '0'
                        : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                        : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                 : -1;
      if (digit < 0) throw Refusal("\"eepromBytes\" holds a character that is not a hex digit");
      value = value << 4 | digit;
    }
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  if (bytes.size() < kMinEepromSize)
    throw Refusal("\"eepromBytes\" must hold at least 0x200 bytes");
  // 0x10000 bytes are what the 16-bit addresses 0x0000 to 0xFFFF can reach, the same range the
  // address maps in "faults" accept.
  if (bytes.size() > 0x10000) throw Refusal("\"eepromBytes\" holds more than 0x10000 bytes");
  return bytes;
}

// A key left out keeps the default that FinalizeBehaviour starts with, so an empty object is
// valid.
FinalizeBehaviour Finalize(const json& value, const std::string& what) {
  if (!value.is_object()) throw Refusal(what + " must be an object");
  FinalizeBehaviour behaviour;
  if (const json* polls = Field(value, "busyPolls")) {
    // The limit lies below 2,147,483,647, the largest 32-bit int, so the cast keeps the value. The
    // other counts in the faults use the same limit for the same reason.
    behaviour.busyPolls = static_cast<int>(Number(*polls, what + " \"busyPolls\"", 1'000'000'000));
  }
  if (const json* result = Field(value, "result")) {
    const std::string text = Text(*result, what + " \"result\"");
    if (text == "done") {
      behaviour.result = FinalizeResult::Done;
    } else if (text == "fail") {
      behaviour.result = FinalizeResult::Fail;
    } else if (text == "never") {
      behaviour.result = FinalizeResult::Never;
    } else {
      throw Refusal(what + ": unknown result " + Quoted(text) +
                    " (\"done\", \"fail\" or \"never\")");
    }
  }
  return behaviour;
}

// Starts from a default CameraFaults and overwrites what the object names. The first bad value
// throws, so a half-read set of faults never reaches the caller.
CameraFaults Faults(const json& value) {
  if (!value.is_object()) throw Refusal("\"faults\" must be an object");
  CameraFaults faults;
  if (const json* reject = Field(value, "rejectStart")) {
    if (!reject->is_array()) throw Refusal("\"rejectStart\" must be a list");
    for (const json& channel : *reject) {
      faults.rejectStart.insert(ChannelOf(Text(channel, "\"rejectStart\""), "\"rejectStart\""));
    }
  }
  if (const json* finalize = Field(value, "finalize")) {
    if (!finalize->is_object()) throw Refusal("\"finalize\" must be an object");
    for (const auto& [name, behaviour] : finalize->items()) {
      const std::string what = "\"finalize\" " + Quoted(name);
      faults.finalize[ChannelOf(name, "\"finalize\"")] = Finalize(behaviour, what);
    }
  }
  if (const json* failures = Field(value, "statusReadFailures")) {
    faults.statusReadFailures =
        static_cast<int>(Number(*failures, "\"statusReadFailures\"", 1'000'000'000));
  }
  // Address -> count maps: "0x0005" or decimal "17" keys.
  const auto addressCounts = [&value](const char* name, std::map<std::uint16_t, int>& counts) {
    const json* map = Field(value, name);
    if (map == nullptr) return;
    const std::string quotedName = std::string("\"") + name + "\"";
    if (!map->is_object()) throw Refusal(quotedName + " must be an object");
    for (const auto& [address, count] : map->items()) {
      // JSON object keys are texts, but Number takes decimals as numbers only. A key made of
      // digits is therefore swapped for its value below: "17" becomes the number 17, while
      // "0x0005" stays text and is read as hex. An empty key stays text too, and Number refuses it
      // as too short.
      json key = address;
      const bool decimal =
          !address.empty() &&
          std::all_of(address.begin(), address.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (decimal) {
        // Five digits are enough for 65535. The length test also keeps std::stoull from throwing
        // out_of_range, which is no Refusal and would escape the catch in ParseDevice. "99999"
        // passes here and is refused by Number.
        if (address.size() > 5)
          throw Refusal("the " + quotedName + " address " + Quoted(address) + " is out of range");
        key = std::stoull(address);
      }
      const auto at = static_cast<std::uint16_t>(
          Number(key, "the " + quotedName + " address " + Quoted(address), 0xFFFF));
      // Two spellings of one address, such as "17" and "0x11", land in the same entry, and the one
      // visited later replaces the count of the other.
      counts[at] =
          static_cast<int>(Number(count, quotedName + " " + Quoted(address), 1'000'000'000));
    }
  };
  addressCounts("eepromWriteFailures", faults.eepromWriteFailures);
  addressCounts("eepromAddressFailures", faults.eepromAddressFailures);
  if (const json* unplug = Field(value, "unplugAfterChunks")) {
    faults.unplugAfterChunks =
        static_cast<int>(Number(*unplug, "\"unplugAfterChunks\"", 1'000'000'000));
  }
  if (const json* lengths = Field(value, "replyLength")) {
    if (!lengths->is_object()) throw Refusal("\"replyLength\" must be an object");
    for (const auto& item : lengths->items()) {
      // Not a structured binding: clang 14 (the fuzz build's) cannot capture one in a lambda.
      const std::string& name = item.key();
      const json& length = item.value();
      // The name is looked up in the camera's control list because the map would take any text as
      // a key, and a misspelt control would then be stored without a word.
      const auto& controls = CameraControls();
      if (std::none_of(controls.begin(), controls.end(),
                       [&](const CameraControl& c) { return name == c.name; })) {
        throw Refusal("\"replyLength\": unknown control " + Quoted(name));
      }
      faults.replyLength[name] =
          static_cast<std::uint16_t>(Number(length, "\"replyLength\" " + Quoted(name), 0xFFFF));
    }
  }
  if (const json* reboot = Field(value, "rebootFails")) {
    faults.rebootFails = Flag(*reboot, "\"rebootFails\"");
  }
  if (const json* keeps = Field(value, "rebootKeepsFirmware")) {
    faults.rebootKeepsFirmware = Flag(*keeps, "\"rebootKeepsFirmware\"");
  }
  if (const json* away = Field(value, "staysAwayAfterReboot")) {
    faults.staysAwayAfterReboot = Flag(*away, "\"staysAwayAfterReboot\"");
  }
  if (const json* hook = Field(value, "signalAt")) {
    if (!hook->is_object()) throw Refusal("\"signalAt\" must be an object");
    // "control" and "request" must be given; "writesOnly", "hold" and "signal" may be left out.
    // The hook is stored in the faults once all of them have been read.
    SignalHook signalAt;
    const json* control = Field(*hook, "control");
    if (control == nullptr) throw Refusal("\"signalAt\" needs a \"control\"");
    signalAt.control = Text(*control, "the \"signalAt\" control");
    const auto& controls = CameraControls();
    if (std::none_of(controls.begin(), controls.end(),
                     [&](const CameraControl& c) { return signalAt.control == c.name; })) {
      throw Refusal("\"signalAt\": unknown control " + Quoted(signalAt.control));
    }
    const json* request = Field(*hook, "request");
    if (request == nullptr) throw Refusal("\"signalAt\" needs a \"request\"");
    signalAt.request = Number(*request, "the \"signalAt\" request", 1'000'000'000);
    if (const json* writes = Field(*hook, "writesOnly")) {
      signalAt.writesOnly = Flag(*writes, "the \"signalAt\" writesOnly");
    }
    if (const json* hold = Field(*hook, "hold")) {
      signalAt.hold = Text(*hold, "the \"signalAt\" hold");
      // An empty hold is refused because emptiness stands for "no hold" when the default signal is
      // chosen below.
      if (signalAt.hold.empty()) throw Refusal("\"signalAt\": the hold needs a FIFO's path");
    }
    // Without "signal", a hook that has no hold gets "TERM", and one with a hold gets an empty
    // text, which matches no name in the table and leaves the signal unset.
    const json* name = Field(*hook, "signal");
    // A hook that only holds sends no signal unless it names one.
    const std::string text =
        name ? Text(*name, "the \"signalAt\" signal") : (signalAt.hold.empty() ? "TERM" : "");
    // Those that end a process by default, and STOP; a fault's own signals (SEGV, ...) are no
    // hook's business.
    const std::pair<const char*, int> kSignals[] = {
        {"TERM", SIGTERM}, {"INT", SIGINT},       {"HUP", SIGHUP},       {"KILL", SIGKILL},
        {"STOP", SIGSTOP}, {"QUIT", SIGQUIT},     {"USR1", SIGUSR1},     {"USR2", SIGUSR2},
        {"PIPE", SIGPIPE}, {"ALRM", SIGALRM},     {"STKFLT", SIGSTKFLT}, {"XCPU", SIGXCPU},
        {"XFSZ", SIGXFSZ}, {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF},     {"IO", SIGIO},
        {"PWR", SIGPWR},   {"RTMIN", SIGRTMIN},   {"RTMAX", SIGRTMAX}};
    // Names are compared as written, without the SIG prefix and with case: "TERM" is found,
    // "SIGTERM" and "term" are not.
    for (const auto& [signalName, number] : kSignals) {
      if (text == signalName) signalAt.signal = number;
    }
    // A signal still at 0 after the loop means that no name matched. This relies on SignalHook
    // starting at 0 and on no signal in the table having that number.
    if (signalAt.signal == 0 && !text.empty()) {
      throw Refusal("\"signalAt\": unknown signal " + Quoted(text) +
                    " (a name such as \"TERM\", \"USR1\", \"KILL\" or \"STOP\")");
    }
    faults.signalAt = signalAt;
  }
  if (const json* missing = Field(value, "missingUnits")) {
    if (!missing->is_array()) throw Refusal("\"missingUnits\" must be a list");
    for (const json& name : *missing) {
      const std::string text = Text(name, "\"missingUnits\"");
      const auto unit = CameraUnitFromName(text);
      if (!unit) throw Refusal("\"missingUnits\": unknown extension unit " + Quoted(text));
      faults.missingUnits.insert(*unit);
    }
  }
  return faults;
}

// Fills in what a camera has beyond its USB identity. Versions left out keep the values `state`
// came with, but the EEPROM is built anew in any case.
void ReadCameraFields(const json& entry, CameraState& state) {
  if (const json* video = Field(entry, "video")) {
    const std::string text = Text(*video, "\"video\"");
    const auto version = ParseVideoVersion(text);
    if (!version) throw Refusal("\"video\" must be major.minor.build, not " + Quoted(text));
    state.video = *version;
  }
  if (const json* ble = Field(entry, "ble")) {
    const std::string text = Text(*ble, "\"ble\"");
    const auto version = ParseBleVersion(text);
    if (!version) throw Refusal("\"ble\" must be major.minor, not " + Quoted(text));
    state.ble = *version;
  }
  // These stand in for whatever "eeprom" leaves out, so an entry without it gets an image of
  // version 1.0 with the zentrova brand.
  std::uint8_t major = 1, minor = 0, brand = kBrandZentrova;
  if (const json* eeprom = Field(entry, "eeprom")) {
    if (!eeprom->is_object()) throw Refusal("\"eeprom\" must be an object");
    if (const json* version = Field(*eeprom, "version")) {
      const std::string text = Text(*version, "the eeprom \"version\"");
      const auto parsed = ParseBleVersion(text);
      // The text is read with the BLE version's parser, whose minor number can exceed a byte.
      // Without this test "1.300" would be cut to 300 - 256 = 44 by the cast below.
      if (!parsed || parsed->minor > 0xFF) {
        throw Refusal("the eeprom \"version\" must be major.minor, not " + Quoted(text));
      }
      major = parsed->major;
      minor = static_cast<std::uint8_t>(parsed->minor);
    }
    if (const json* b = Field(*eeprom, "brand")) brand = BrandByte(*b);
  }
  state.eeprom = BuildEeprom(major, minor, brand);
  // Given bytes replace the built image as a whole, so "eeprom" then has no effect on the
  // contents. It has still been checked, and a bad version or brand there is refused even so.
  if (const json* bytes = Field(entry, "eepromBytes")) {
    state.eeprom = HexBytes(Text(*bytes, "\"eepromBytes\""));
  }
  if (const json* faults = Field(entry, "faults")) state.faults = Faults(*faults);
}

// Reads an entry whose "id" ParseDevice has already taken. The kind is settled first, since it
// decides whether "productId" is required and whether the camera fields are read.
void ReadDevice(const json& entry, ScenarioDevice& device) {
  if (!entry.is_object()) throw Refusal("must be an object");
  device.kind = DeviceKind::Camera;
  if (const json* kind = Field(entry, "kind")) {
    const std::string text = Text(*kind, "\"kind\"");
    if (text == "camera") {
      device.kind = DeviceKind::Camera;
    } else if (text == "hub") {
      device.kind = DeviceKind::Hub;
    } else if (text == "device") {
      device.kind = DeviceKind::Device;
    } else {
      throw Refusal("unknown kind " + Quoted(text) + " (\"camera\", \"hub\" or \"device\")");
    }
  }
  // Hubs and plain devices keep their USB ids, serial and product name in the CameraState as well;
  // its remaining fields stay at their defaults for them.
  CameraState& identity = device.camera;
  if (const json* parent = Field(entry, "parent")) device.parent = Text(*parent, "\"parent\"");
  if (const json* location = Field(entry, "locationId")) {
    device.locationId = static_cast<std::uint32_t>(Number(*location, "\"locationId\"", 0xFFFFFFFF));
  }
  if (const json* vendor = Field(entry, "vendorId")) {
    identity.vendorId = static_cast<std::uint16_t>(Number(*vendor, "\"vendorId\"", 0xFFFF));
  }
  if (const json* product = Field(entry, "productId")) {
    identity.productId = static_cast<std::uint16_t>(Number(*product, "\"productId\"", 0xFFFF));
  } else if (device.kind != DeviceKind::Camera) {
    // A camera may leave the product id out and keep the CameraState default, but that default is
    // a camera's and would misdescribe another kind.
    throw Refusal("\"productId\" is required for a hub or device");
  }
  if (const json* bcd = Field(entry, "bcdDevice")) {
    identity.bcdDevice = static_cast<std::uint16_t>(Number(*bcd, "\"bcdDevice\"", 0xFFFF));
  }
  if (const json* serial = Field(entry, "serial")) identity.serial = Text(*serial, "\"serial\"");
  if (const json* name = Field(entry, "productName")) {
    identity.productName = Text(*name, "\"productName\"");
  }
  // In a hub's or device's entry, keys such as "video" or "faults" are not even looked at, so a
  // bad value there goes unreported.
  if (device.kind == DeviceKind::Camera) ReadCameraFields(entry, identity);
}

// Each line break becomes one space, which keeps the JSON parser's message on a single line within
// ours.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}

// Empty when `text` may go to the JSON parser, else why not.
std::string OutOfBounds(const std::string& text) {
  // The size comes first because it bounds the work of the two scans that follow.
  if (text.size() > kMaxScenarioBytes) {
    return "larger than the " + std::to_string(kMaxScenarioBytes) + " bytes allowed";
  }
  // JSON has no NUL byte anywhere; the parser would take one for the end of the text and accept
  // whatever came before it.
  if (const std::size_t at = text.find('\0'); at != std::string::npos) {
    return "not valid JSON (a NUL byte at offset " + std::to_string(at) + ")";
  }
  // Passing the limit as `stopAbove` ends the scan at the first bracket beyond it. The depth
  // returned is then the limit plus one, which still fails this comparison.
  if (JsonNestingDepth(text, kMaxScenarioNesting) > kMaxScenarioNesting) {
    return "nested more than " + std::to_string(kMaxScenarioNesting) + " levels deep";
  }
  return {};
}

}  // namespace

// Takes JSON that is already parsed, so the size and nesting limits are left to whoever parsed it.
// On failure `error` is set and `device` may be partly filled; its contents are of use only after
// true.
bool Scenario::ParseDevice(const nlohmann::json& entry, ScenarioDevice& device,
                           std::string& error) {
  // Resets the result so that nothing from an earlier use of the same object shows through where
  // the entry leaves a key out.
  device = ScenarioDevice{};
  // The id is read ahead of the other fields because later messages name the device by it. An
  // empty one is refused, which also leaves "" free as the key for devices without a parent in
  // Parse.
  const json* id = entry.is_object() ? Field(entry, "id") : nullptr;
  if (id == nullptr || !id->is_string() || id->get<std::string>().empty()) {
    error = "a device has no \"id\"";
    return false;
  }
  device.id = id->get<std::string>();
  try {
    // Only Refusal is caught, so a reader must test a value's type before get<>(); the JSON
    // library's own type error would pass straight through to the caller.
    ReadDevice(entry, device);
  } catch (const Refusal& refusal) {
    error = "device " + Quoted(device.id) + ": " + refusal.what();
    return false;
  }
  return true;
}

bool Scenario::ParseDeviceText(const std::string& text, ScenarioDevice& device,
                               std::string& error) {
  if (const std::string fault = OutOfBounds(text); !fault.empty()) {
    error = "the device entry is " + fault;
    return false;
  }
  // With exceptions turned off by the last argument, broken text comes back as a discarded value
  // instead of a throw.
  const auto entry = json::parse(text, nullptr, false);
  if (entry.is_discarded()) {
    error = "the device entry is not valid JSON";
    return false;
  }
  return ParseDevice(entry, device, error);
}

// Works on a device of its own, so `state` is left untouched unless the entry is valid and
// describes a camera.
bool Scenario::ParseCamera(const nlohmann::json& entry, CameraState& state, std::string& error) {
  ScenarioDevice device;
  if (!ParseDevice(entry, device, error)) return false;
  if (device.kind != DeviceKind::Camera) {
    error = "device " + Quoted(device.id) + " is not a camera";
    return false;
  }
  state = std::move(device.camera);
  return true;
}

// Puts the bus number in the top byte and one port per hub level in the six hex digits below it,
// from the left. With BB for the bus, port 2 at the root is 0xBB200000, and port 3 on a hub there
// is 0xBB230000.
std::optional<std::uint32_t> Scenario::DerivedLocation(std::optional<std::uint32_t> parentLocation,
                                                       int port) {
  // A port has one hex digit, so 16 does not fit, and 0 marks a level that is not in use.
  if (port < 1 || port > 15) return std::nullopt;
  if (!parentLocation) return std::uint32_t{kVirtualBusNumber} << 24 | std::uint32_t(port) << 20;
  // Counts the parent's levels up to the first zero digit. For 0xBB230000 that is 2, so the new
  // port is shifted by 20 - 8 = 12 bits, and port 1 gives 0xBB231000.
  int depth = 0;
  while (depth < 6 && ((*parentLocation >> (20 - 4 * depth)) & 0xF) != 0) ++depth;
  // All six digits are taken, so there is no room for another level; the shift below would be
  // negative.
  if (depth == 6) return std::nullopt;
  return *parentLocation | std::uint32_t(port) << (20 - 4 * depth);
}

// Returns the whole scenario or nothing: the first fault found ends the work, with `error`
// starting with `name`.
std::optional<Scenario> Scenario::Parse(const std::string& text, const std::string& name,
                                        std::string& error) {
  Scenario scenario;
  if (const std::string fault = OutOfBounds(text); !fault.empty()) {
    error = name + ": " + fault;
    return std::nullopt;
  }
  try {
    // The parsed document stays in the result beside the values read from it. This call lets the
    // parser throw, unlike ParseDeviceText, because its message is passed on.
    scenario.document = json::parse(text);
  } catch (const json::exception& e) {
    error = name + ": not valid JSON (" + OneLine(e.what()) + ")";
    return std::nullopt;
  }
  const json& doc = scenario.document;
  try {
    if (!doc.is_object()) throw Refusal("the scenario must be a JSON object");
    if (const json* scale = Field(doc, "timeScale")) {
      // Both ends of the range are allowed. The comparisons are negated so that a NaN, which
      // compares false with everything, would be refused too.
      if (!scale->is_number() || !(scale->get<double>() >= 0) ||
          !(scale->get<double>() <= kMaxTimeScale)) {
        throw Refusal("\"timeScale\" must be a number from 0 to " +
                      std::to_string(static_cast<int>(kMaxTimeScale)) + ", not " + scale->dump());
      }
      scenario.timeScale = scale->get<double>();
    }
    if (const json* sources = Field(doc, "powerSources")) {
      if (!sources->is_array()) throw Refusal("\"powerSources\" must be a list");
      for (const json& source : *sources) {
        if (!source.is_object()) throw Refusal("a power source must be an object");
        PowerSource power;
        if (const json* capacity = Field(source, "capacity")) {
          power.capacity = static_cast<int>(Number(*capacity, "a power source \"capacity\"", 100));
        }
        if (const json* charging = Field(source, "charging")) {
          power.charging = Flag(*charging, "a power source \"charging\"");
        }
        scenario.powerSources.push_back(power);
      }
    }
    if (const json* devices = Field(doc, "devices")) {
      if (!devices->is_array()) throw Refusal("\"devices\" must be a list");
      // Ids must be unique because the maps below are keyed by them; a second device of the same
      // id would take the place of the first.
      std::set<std::string> ids;
      for (const json& entry : *devices) {
        ScenarioDevice device;
        std::string fault;
        // ParseDevice's message is thrown again so that the handler at the end puts the scenario's
        // name in front of it, as with the other faults.
        if (!ParseDevice(entry, device, fault)) throw Refusal(fault);
        if (!ids.insert(device.id).second) {
          throw Refusal("device " + Quoted(device.id) + " is listed twice");
        }
        scenario.devices.push_back(std::move(device));
      }
    }
    // Parents must be hubs of this list, without loops.
    std::map<std::string, const ScenarioDevice*> byId;
    // The map points into scenario.devices, so that vector must not grow or be reordered while the
    // map is in use. Filling it before the checks lets a child stand ahead of its hub in the list.
    for (const ScenarioDevice& device : scenario.devices) byId[device.id] = &device;
    for (const ScenarioDevice& device : scenario.devices) {
      if (!device.parent) continue;
      const auto parent = byId.find(*device.parent);
      if (parent == byId.end()) {
        throw Refusal("device " + Quoted(device.id) + ": unknown parent " + Quoted(*device.parent));
      }
      if (parent->second->kind != DeviceKind::Hub) {
        throw Refusal("device " + Quoted(device.id) + ": parent " + Quoted(*device.parent) +
                      " is not a hub");
      }
      const ScenarioDevice* up = &device;
      for (std::size_t steps = 0; up->parent; ++steps) {
        if (steps > scenario.devices.size()) {
          throw Refusal("device " + Quoted(device.id) + ": its parents form a loop");
        }
        up = byId[*up->parent];
      }
    }
    // Derived locations: a parent's location first, then the port among its children.
    std::map<std::string, int> childrenSeen;
    std::map<std::string, int> ports;
    for (const ScenarioDevice& device : scenario.devices) {
      // Ports count from 1 in list order, separately for each parent; devices without one share
      // the key "". For hub H, cameras A and B on H, then a root device R, the ports are H 1, A 1,
      // B 2, R 2. A device with its own "locationId" uses up a port too, so giving it one doesn't
      // renumber its siblings.
      ports[device.id] = ++childrenSeen[device.parent.value_or("")];
    }
    std::map<std::string, std::uint32_t> locations;
    // The type is spelled out as std::function because the lambda calls itself by name. The
    // recursion ends since loops among parents have been refused above.
    std::function<std::uint32_t(const ScenarioDevice&)> locate =
        [&](const ScenarioDevice& device) -> std::uint32_t {
      // Remembered results spare a hub with several children from being worked out again for each
      // of them.
      if (const auto known = locations.find(device.id); known != locations.end()) {
        return known->second;
      }
      std::uint32_t location;
      // A given location is taken as it stands and its parents are not consulted, so it also works
      // where none could be derived. Children without their own derive theirs from it.
      if (device.locationId) {
        location = *device.locationId;
      } else {
        std::optional<std::uint32_t> parentLocation;
        if (device.parent) parentLocation = locate(*byId[*device.parent]);
        const auto derived = DerivedLocation(parentLocation, ports[device.id]);
        if (!derived) {
          throw Refusal("device " + Quoted(device.id) +
                        ": no location id can be derived (more than 15 ports or 6 levels); give "
                        "\"locationId\"");
        }
        location = *derived;
      }
      locations[device.id] = location;
      return location;
    };
    // From here on each device has a location. Writing them during the walk is harmless to later
    // lookups: the value written is the one already held in `locations`.
    for (ScenarioDevice& device : scenario.devices) device.locationId = locate(device);
  } catch (const Refusal& refusal) {
    error = name + ": " + refusal.what();
    return std::nullopt;
  }
  return scenario;
}

}  // namespace zentrova::platform::virtualbus
