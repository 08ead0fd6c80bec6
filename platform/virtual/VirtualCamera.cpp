#include "platform/virtual/VirtualCamera.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include <nlohmann/json.hpp>

#include "platform/virtual/Scenario.h"
#include "platform/virtual/DownloadDigest.h"
#include "platform/virtual/StandardDevice.h"

namespace zentrova::platform::virtualbus {

namespace {

// UVC class request codes.
constexpr std::uint8_t kSetCur = 0x01;
constexpr std::uint8_t kGetCur = 0x81;
constexpr std::uint8_t kGetMin = 0x82;
constexpr std::uint8_t kGetMax = 0x83;
constexpr std::uint8_t kGetLen = 0x85;
constexpr std::uint8_t kGetInfo = 0x86;
constexpr std::uint8_t kGetDef = 0x87;

// Codes of the VideoControl interface's request error code control.
namespace requesterror {
constexpr std::uint8_t kNone = 0x00;
constexpr std::uint8_t kWrongState = 0x02;
constexpr std::uint8_t kOutOfRange = 0x04;
constexpr std::uint8_t kInvalidUnit = 0x05;
constexpr std::uint8_t kInvalidControl = 0x06;
constexpr std::uint8_t kInvalidRequest = 0x07;
constexpr std::uint8_t kInvalidValue = 0x08;
}  // namespace requesterror

constexpr std::uint8_t kRequestErrorCodeControl = 0x02;
constexpr std::uint8_t kProbeControl = 0x01;
constexpr std::uint8_t kCommitControl = 0x02;

constexpr std::uint16_t kFrameWidth = 640;
constexpr std::uint16_t kFrameHeight = 480;
constexpr std::uint32_t kFrameSize = kFrameWidth * kFrameHeight * 2;  // YUY2
constexpr std::uint32_t kFrameInterval = 333333;                      // 30 frames/s, 100 ns units
constexpr std::uint16_t kBulkPacketSize = 512;

struct UnitEntry {
  CameraUnit unit;
  const char* name;
  const char* guid;
  std::uint8_t id;
};

// In descriptor (and unit id) order.
constexpr std::array<UnitEntry, 4> kUnits = {{
    {CameraUnit::AitCustom, "AIT_CUSTOM", "23e49ed0-1178-4f31-ae52-d2fb8a8d3b48",
     cameraid::kAitCustomUnit},
    {CameraUnit::TestDebug, "ZENTROVA_TEST_DEBUG", "1f5d4ca9-de11-4487-840d-50933c8ec8d1",
     cameraid::kTestDebugUnit},
    {CameraUnit::PeripheralControl, "PERIPHERAL_CONTROL", "ffe52d21-8030-4e2c-82d9-f587d00540bd",
     cameraid::kPeripheralControlUnit},
    {CameraUnit::DeviceInfo, "ZENTROVA_DEVICE_INFO", "69678ee4-410f-40db-a850-7420d7d8240e",
     cameraid::kDeviceInfoUnit},
}};

const UnitEntry& EntryOf(CameraUnit unit) {
  for (const UnitEntry& entry : kUnits) {
    if (entry.unit == unit) return entry;
  }
  return kUnits[0];
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// guidExtensionCode as UVC stores it: the first three groups little-endian, the rest in order.
std::array<std::uint8_t, 16> GuidBytes(const char* text) {
  std::array<std::uint8_t, 16> canonical{};
  std::size_t n = 0;
  for (const char* p = text; *p != '\0' && n < 16; ++p) {
    if (*p == '-') continue;
    canonical[n++] = static_cast<std::uint8_t>(HexValue(p[0]) << 4 | HexValue(p[1]));
    ++p;
  }
  std::array<std::uint8_t, 16> stored = canonical;
  std::reverse(stored.begin(), stored.begin() + 4);
  std::reverse(stored.begin() + 4, stored.begin() + 6);
  std::reverse(stored.begin() + 6, stored.begin() + 8);
  return stored;
}

void Append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& part) {
  out.insert(out.end(), part.begin(), part.end());
}

std::vector<std::uint8_t> BuildConfiguration(const std::set<CameraUnit>& missing) {
  // VideoControl class-specific descriptors: header, camera terminal, units, output terminal.
  std::vector<std::uint8_t> units;
  std::vector<std::uint8_t> terminal = {18, 0x24, 0x02, cameraid::kInputTerminal};
  PutU16(terminal, 0x0201);  // ITT_CAMERA
  terminal.insert(terminal.end(), {0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0});
  Append(units, terminal);
  std::uint8_t source = cameraid::kInputTerminal;
  for (const UnitEntry& entry : kUnits) {
    if (missing.count(entry.unit) != 0) continue;
    std::array<std::uint8_t, 3> controls{};
    std::uint8_t count = 0;
    for (const CameraControl& control : CameraControls()) {
      if (control.unit != entry.unit) continue;
      const int bit = control.selector - 1;
      controls[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
      ++count;
    }
    std::vector<std::uint8_t> unit = {28, 0x24, 0x06, entry.id};
    const auto guid = GuidBytes(entry.guid);
    unit.insert(unit.end(), guid.begin(), guid.end());
    unit.insert(unit.end(), {count, 1, source, 3, controls[0], controls[1], controls[2], 0});
    Append(units, unit);
    source = entry.id;
  }
  std::vector<std::uint8_t> output = {9, 0x24, 0x03, cameraid::kOutputTerminal};
  PutU16(output, 0x0101);  // TT_STREAMING
  output.insert(output.end(), {0, source, 0});
  Append(units, output);

  std::vector<std::uint8_t> header = {13, 0x24, 0x01};
  PutU16(header, 0x0100);  // bcdUVC
  PutU16(header, static_cast<std::uint16_t>(13 + units.size()));
  PutU32(header, 48000000);  // dwClockFrequency
  header.insert(header.end(), {1, cameraid::kVideoStreamingInterface});

  // VideoStreaming: input header, one uncompressed YUY2 format with one frame, bulk endpoint.
  std::vector<std::uint8_t> format = {27, 0x24, 0x04, 1, 1};
  format.insert(format.end(), {'Y', 'U', 'Y', '2', 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA,
                               0x00, 0x38, 0x9B, 0x71});
  format.insert(format.end(), {16, 1, 0, 0, 0, 0});
  std::vector<std::uint8_t> frame = {30, 0x24, 0x05, 1, 0};
  PutU16(frame, kFrameWidth);
  PutU16(frame, kFrameHeight);
  PutU32(frame, kFrameSize * 8 * 30);  // dwMinBitRate
  PutU32(frame, kFrameSize * 8 * 30);  // dwMaxBitRate
  PutU32(frame, kFrameSize);
  PutU32(frame, kFrameInterval);
  frame.push_back(1);
  PutU32(frame, kFrameInterval);
  std::vector<std::uint8_t> streamingHeader = {14, 0x24, 0x01, 1};
  PutU16(streamingHeader, static_cast<std::uint16_t>(14 + format.size() + frame.size()));
  streamingHeader.insert(streamingHeader.end(), {cameraid::kStreamingEndpoint, 0,
                                                 cameraid::kOutputTerminal, 0, 0, 0, 1, 0});
  std::vector<std::uint8_t> endpoint = {7, 0x05, cameraid::kStreamingEndpoint, 0x02};
  PutU16(endpoint, kBulkPacketSize);
  endpoint.push_back(0);

  std::vector<std::uint8_t> body;
  Append(body, {8, 0x0B, cameraid::kVideoControlInterface, 2, 0x0E, 0x03, 0x00, 0});  // IAD
  Append(body, {9, 0x04, cameraid::kVideoControlInterface, 0, 0, 0x0E, 0x01, 0x00, 0});
  Append(body, header);
  Append(body, units);
  Append(body, {9, 0x04, cameraid::kVideoStreamingInterface, 0, 1, 0x0E, 0x02, 0x00, 0});
  Append(body, streamingHeader);
  Append(body, format);
  Append(body, frame);
  Append(body, endpoint);

  std::vector<std::uint8_t> configuration = {9, 0x02};
  PutU16(configuration, static_cast<std::uint16_t>(9 + body.size()));
  configuration.insert(configuration.end(), {2, 1, 0, 0x80, 250});
  Append(configuration, body);
  return configuration;
}

// The streaming negotiation block the camera proposes (UVC 1.1 layout; 1.0 hosts read 26 bytes).
std::array<std::uint8_t, 34> DefaultProbe() {
  std::vector<std::uint8_t> p = {0x01, 0x00, 1, 1};  // bmHint, format 1, frame 1
  PutU32(p, kFrameInterval);
  p.insert(p.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // key/P frame rate, quality, window, delay
  PutU32(p, kFrameSize);
  PutU32(p, kBulkPacketSize);
  PutU32(p, 48000000);
  p.insert(p.end(), {0, 0, 0, 0});
  std::array<std::uint8_t, 34> out{};
  std::copy(p.begin(), p.end(), out.begin());
  return out;
}

enum class Phase { Idle, Receiving, Finalizing, Done, Failed };

// Positions in CameraControls().
enum ControlId : std::size_t {
  kFirmwareVersion,
  kEepromVersion,
  kBleVersion,
  kEepromAddress,
  kEepromAccess,
  kFirmwareData,
  kMmpCommand,
  kMmpResult,
  kReboot,
  kControlCount
};

// A control's current value: at most 32 bytes, no allocation per request.
struct Value {
  std::array<std::uint8_t, 32> bytes{};
  std::size_t size = 0;
  Value() = default;
  Value(std::initializer_list<std::uint8_t> list) : size(list.size()) {
    std::copy(list.begin(), list.end(), bytes.begin());
  }
};

}  // namespace

const std::vector<CameraControl>& CameraControls() {
  static const std::vector<CameraControl> controls = {
      {"IXU_FIRMWARE_VERSION", CameraUnit::DeviceInfo, 1, 4, true, false},
      {"IXU_EEPROM_VERSION", CameraUnit::DeviceInfo, 3, 2, true, false},
      {"IXU_VBLE_VERSION", CameraUnit::DeviceInfo, 12, 3, true, false},
      {"TXU_EEPROM_ADDRESS", CameraUnit::TestDebug, 3, 2, true, true},
      {"TXU_EEPROM_ACCESS", CameraUnit::TestDebug, 4, 1, true, true},
      {"AITXU_SET_FW_DATA", CameraUnit::AitCustom, 3, 32, false, true},
      {"AITXU_SET_MMP", CameraUnit::AitCustom, 4, 8, false, true},
      {"AITXU_GET_MMP_RESULT", CameraUnit::AitCustom, 5, 1, true, false},
      {"reboot", CameraUnit::PeripheralControl, 17, 4, false, true},
  };
  return controls;
}

const char* CameraUnitGuid(CameraUnit unit) { return EntryOf(unit).guid; }
const char* CameraUnitName(CameraUnit unit) { return EntryOf(unit).name; }
std::uint8_t CameraUnitId(CameraUnit unit) { return EntryOf(unit).id; }

std::optional<CameraUnit> CameraUnitFromName(const std::string& name) {
  if (name == "VID_CAP_EXTENSION_UNIT") return CameraUnit::AitCustom;
  for (const UnitEntry& entry : kUnits) {
    if (name == entry.name) return entry.unit;
  }
  return std::nullopt;
}

struct VirtualCamera::Impl {
  explicit Impl(CameraState s)
      : state(std::move(s)),
        initialEeprom(state.eeprom),
        standard(Fields(state), BuildConfiguration(state.faults.missingUnits)) {
    if (state.eeprom.size() < kMinEepromSize) state.eeprom.resize(kMinEepromSize, 0xFF);
    initialEeprom = state.eeprom;
    const auto& controls = CameraControls();
    for (std::size_t id = 0; id < kControlCount; ++id) {
      const auto fault = state.faults.replyLength.find(controls[id].name);
      replyLengths[id] =
          fault == state.faults.replyLength.end() ? controls[id].length : fault->second;
    }
  }

  static DeviceDescriptorFields Fields(const CameraState& s) {
    DeviceDescriptorFields f;
    f.deviceClass = 0xEF;  // miscellaneous: the interface association carries the function
    f.deviceSubClass = 0x02;
    f.deviceProtocol = 0x01;
    f.vendorId = s.vendorId;
    f.productId = s.productId;
    f.bcdDevice = s.bcdDevice;
    f.manufacturer = "Zentrova";
    f.product = s.productName;
    f.serial = s.serial;
    return f;
  }

  std::uint32_t Handle(const ControlSetup& setup, std::uint8_t* data, std::uint16_t& transferred,
                       std::vector<CameraChange>& changes);
  std::uint32_t ClassRequest(const ControlSetup& setup, std::uint8_t* data,
                             std::uint16_t& transferred, std::vector<CameraChange>& changes);
  std::uint32_t StreamingRequest(const ControlSetup& setup, std::uint8_t* data,
                                 std::uint16_t& transferred);
  std::uint32_t UnitRequest(const CameraControl& control, const ControlSetup& setup,
                            std::uint8_t* data, std::uint16_t& transferred,
                            std::vector<CameraChange>& changes);
  std::optional<Value> Read(ControlId id);
  std::optional<Value> ReadStatus();  // AITXU_GET_MMP_RESULT moves the finalization on
  std::uint32_t Write(ControlId id, const std::uint8_t* data, std::vector<CameraChange>& changes);
  std::uint32_t Command(const std::uint8_t* data);
  void Finalize(Channel channel);
  std::uint16_t ReplyLength(ControlId id) const { return replyLengths[id]; }
  // Boots again as a new instance, running the firmware staged by a finished download.
  void Restart();
  std::uint32_t Refuse(std::uint8_t error) {
    requestError = error;
    return usbresult::kPipeStalled;
  }

  mutable std::mutex mutex;
  CameraState state;
  std::vector<std::uint8_t> initialEeprom;
  StandardDevice standard;
  std::uint64_t instance = 1;
  bool present = true;
  std::function<void(CameraChange)> handler;
  CameraCounters counters;  // getCur and setCur are filled from the arrays when asked for
  std::array<std::uint64_t, kControlCount> getCurCount{};
  std::array<std::uint64_t, kControlCount> setCurCount{};
  std::array<std::uint16_t, kControlCount> replyLengths{};
  std::uint8_t requestError = requesterror::kNone;
  std::array<std::uint8_t, 34> probe = DefaultProbe();
  std::array<std::uint8_t, 34> commit = DefaultProbe();

  // The download channel.
  Phase phase = Phase::Idle;
  Channel channel = Channel::Video;
  DownloadDigest received;  // the download, digested as it arrives
  std::uint8_t status = mmpstatus::kOk;  // of the last command
  int busyLeft = 0;
  int statusFailuresLeft = 0;
  FinalizeResult outcome = FinalizeResult::Done;
  std::uint64_t instanceChunks = 0;
  std::optional<VideoVersion> stagedVideo;
  std::optional<BleVersion> stagedBle;

  std::uint16_t eepromAddress = 0;

  // The signal hook: set when the hooked request has been answered, sent outside the lock.
  int pendingSignal = 0;
  bool signalSent = false;
  void CountForSignal(ControlId id) {
    const auto& hook = state.faults.signalAt;
    if (!hook || signalSent || hook->control != CameraControls()[id].name) return;
    if (getCurCount[id] + setCurCount[id] != hook->request) return;
    signalSent = true;
    pendingSignal = hook->signal;
  }
};

std::uint32_t VirtualCamera::Impl::Handle(const ControlSetup& setup, std::uint8_t* data,
                                          std::uint16_t& transferred,
                                          std::vector<CameraChange>& changes) {
  transferred = 0;
  if (setup.wLength > 0 && data == nullptr) return usbresult::kBadArgument;
  ++counters.requests;
  std::uint32_t result;
  if (auto standardResult = standard.Handle(setup, data, transferred)) {
    result = *standardResult;
  } else {
    result = ClassRequest(setup, data, transferred, changes);
  }
  if (result == usbresult::kPipeStalled) {
    ++counters.stalls;
    transferred = 0;
  }
  return result;
}

std::uint32_t VirtualCamera::Impl::ClassRequest(const ControlSetup& setup, std::uint8_t* data,
                                                std::uint16_t& transferred,
                                                std::vector<CameraChange>& changes) {
  // Class requests to an interface only; the camera has no vendor requests.
  if ((setup.bmRequestType & 0x7F) != 0x21) return Refuse(requesterror::kInvalidRequest);
  const bool in = (setup.bmRequestType & 0x80) != 0;
  if (in != ((setup.bRequest & 0x80) != 0)) return Refuse(requesterror::kInvalidRequest);
  const std::uint8_t interfaceNumber = static_cast<std::uint8_t>(setup.wIndex & 0xFF);
  const std::uint8_t entity = static_cast<std::uint8_t>(setup.wIndex >> 8);
  const std::uint8_t selector = static_cast<std::uint8_t>(setup.wValue >> 8);
  if ((setup.wValue & 0xFF) != 0) return Refuse(requesterror::kInvalidControl);

  if (interfaceNumber == cameraid::kVideoStreamingInterface) {
    if (entity != 0) return Refuse(requesterror::kInvalidUnit);
    return StreamingRequest(setup, data, transferred);
  }
  if (interfaceNumber != cameraid::kVideoControlInterface) {
    return Refuse(requesterror::kInvalidUnit);
  }
  if (entity == 0) {
    // The interface's own request error code control: what the last refusal was about.
    if (selector != kRequestErrorCodeControl) return Refuse(requesterror::kInvalidControl);
    if (setup.bRequest == kGetInfo && setup.wLength >= 1) {
      data[0] = 0x01;
      transferred = 1;
      return usbresult::kSuccess;
    }
    if (setup.bRequest != kGetCur || setup.wLength < 1)
      return Refuse(requesterror::kInvalidRequest);
    data[0] = requestError;
    transferred = 1;
    return usbresult::kSuccess;
  }
  const auto unit = std::find_if(kUnits.begin(), kUnits.end(),
                                 [&](const UnitEntry& e) { return e.id == entity; });
  if (unit == kUnits.end() || state.faults.missingUnits.count(unit->unit) != 0) {
    return Refuse(requesterror::kInvalidUnit);
  }
  const auto& controls = CameraControls();
  const auto control = std::find_if(controls.begin(), controls.end(), [&](const CameraControl& c) {
    return c.unit == unit->unit && c.selector == selector;
  });
  if (control == controls.end()) return Refuse(requesterror::kInvalidControl);
  const std::uint32_t result = UnitRequest(*control, setup, data, transferred, changes);
  if (result == usbresult::kSuccess) requestError = requesterror::kNone;
  return result;
}

std::uint32_t VirtualCamera::Impl::StreamingRequest(const ControlSetup& setup, std::uint8_t* data,
                                                    std::uint16_t& transferred) {
  const std::uint8_t selector = static_cast<std::uint8_t>(setup.wValue >> 8);
  if (selector != kProbeControl && selector != kCommitControl) {
    return Refuse(requesterror::kInvalidControl);
  }
  if (setup.wLength != 26 && setup.wLength != 34) return Refuse(requesterror::kInvalidRequest);
  auto& block = selector == kProbeControl ? probe : commit;
  switch (setup.bRequest) {
    case kSetCur: {
      std::copy(data, data + setup.wLength, block.begin());
      // One format and one frame: whatever the host asks, it gets those.
      const auto proposal = DefaultProbe();
      block[2] = proposal[2];
      block[3] = proposal[3];
      std::copy(proposal.begin() + 18, proposal.begin() + 26, block.begin() + 18);
      requestError = requesterror::kNone;
      return usbresult::kSuccess;
    }
    case kGetCur:
    case kGetDef:
    case kGetMin:
    case kGetMax: {
      const auto answer = setup.bRequest == kGetCur ? block : DefaultProbe();
      std::copy(answer.begin(), answer.begin() + setup.wLength, data);
      transferred = setup.wLength;
      requestError = requesterror::kNone;
      return usbresult::kSuccess;
    }
    default:
      return Refuse(requesterror::kInvalidRequest);
  }
}

std::uint32_t VirtualCamera::Impl::UnitRequest(const CameraControl& control,
                                               const ControlSetup& setup, std::uint8_t* data,
                                               std::uint16_t& transferred,
                                               std::vector<CameraChange>& changes) {
  const auto id = static_cast<ControlId>(&control - CameraControls().data());
  switch (setup.bRequest) {
    case kGetInfo: {
      if (setup.wLength < 1) return Refuse(requesterror::kInvalidRequest);
      data[0] = static_cast<std::uint8_t>((control.get ? 0x01 : 0) | (control.set ? 0x02 : 0));
      transferred = 1;
      return usbresult::kSuccess;
    }
    case kGetLen: {
      const std::uint16_t length = ReplyLength(id);
      const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(length & 0xFF),
                                     static_cast<std::uint8_t>(length >> 8)};
      transferred = std::min<std::uint16_t>(setup.wLength, 2);
      std::copy(bytes, bytes + transferred, data);
      return usbresult::kSuccess;
    }
    case kGetCur: {
      if (!control.get) return Refuse(requesterror::kInvalidRequest);
      ++getCurCount[id];
      CountForSignal(id);
      const std::uint16_t length = ReplyLength(id);
      if (setup.wLength < length) return Refuse(requesterror::kInvalidRequest);
      const auto value = Read(id);
      if (!value) return usbresult::kPipeStalled;  // Read() set the error code
      // A reply length fault cuts the value short or pads it with zeros.
      const std::size_t copied = std::min<std::size_t>(value->size, length);
      std::copy(value->bytes.begin(), value->bytes.begin() + static_cast<std::ptrdiff_t>(copied),
                data);
      std::fill(data + copied, data + length, 0);
      transferred = length;
      return usbresult::kSuccess;
    }
    case kSetCur: {
      if (!control.set) return Refuse(requesterror::kInvalidRequest);
      ++setCurCount[id];
      CountForSignal(id);
      if (setup.wLength != control.length) return Refuse(requesterror::kInvalidRequest);
      const std::uint32_t result = Write(id, data, changes);
      if (result == usbresult::kSuccess) transferred = setup.wLength;
      return result;
    }
    default:
      return Refuse(requesterror::kInvalidRequest);
  }
}

std::optional<Value> VirtualCamera::Impl::Read(ControlId id) {
  switch (id) {
    case kFirmwareVersion:
      return Value{state.video.minor, state.video.major,
                   static_cast<std::uint8_t>(state.video.build & 0xFF),
                   static_cast<std::uint8_t>(state.video.build >> 8)};
    case kEepromVersion:
      return Value{state.eeprom[0x0F], state.eeprom[0x10]};
    case kBleVersion:
      return Value{state.ble.major, static_cast<std::uint8_t>(state.ble.minor & 0xFF),
                   static_cast<std::uint8_t>(state.ble.minor >> 8)};
    case kEepromAddress:
      return Value{static_cast<std::uint8_t>(eepromAddress & 0xFF),
                   static_cast<std::uint8_t>(eepromAddress >> 8)};
    case kEepromAccess:
      return Value{state.eeprom[eepromAddress]};
    case kMmpResult:
      return ReadStatus();
    default:
      Refuse(requesterror::kInvalidRequest);
      return std::nullopt;
  }
}

std::optional<Value> VirtualCamera::Impl::ReadStatus() {
  ++counters.statusReads;
  if (phase != Phase::Finalizing) return Value{status};
  if (statusFailuresLeft > 0) {
    --statusFailuresLeft;
    Refuse(requesterror::kWrongState);
    return std::nullopt;
  }
  if (busyLeft > 0) {
    --busyLeft;
    return Value{mmpstatus::kBusy};
  }
  switch (outcome) {
    case FinalizeResult::Never:
      return Value{mmpstatus::kBusy};
    case FinalizeResult::Fail:
      phase = Phase::Failed;
      status = mmpstatus::kFailed;
      break;
    case FinalizeResult::Done: {
      phase = Phase::Done;
      status = mmpstatus::kOk;
      // What runs after the reboot: the version the received image carries, 0 without one.
      const auto marker = received.VersionMarker();
      if (channel == Channel::Video) {
        stagedVideo = marker ? ParseVideoVersion(*marker) : std::nullopt;
        if (!stagedVideo) stagedVideo = VideoVersion{};
      } else {
        stagedBle = marker ? ParseBleVersion(*marker) : std::nullopt;
        if (!stagedBle) stagedBle = BleVersion{};
      }
      break;
    }
  }
  return Value{status};
}

std::uint32_t VirtualCamera::Impl::Write(ControlId id, const std::uint8_t* data,
                                         std::vector<CameraChange>& changes) {
  switch (id) {
    case kEepromAddress: {
      const std::uint16_t address = static_cast<std::uint16_t>(data[0] | data[1] << 8);
      if (address >= state.eeprom.size()) return Refuse(requesterror::kOutOfRange);
      eepromAddress = address;
      return usbresult::kSuccess;
    }
    case kEepromAccess: {
      auto failure = state.faults.eepromWriteFailures.find(eepromAddress);
      if (failure != state.faults.eepromWriteFailures.end() && failure->second > 0) {
        --failure->second;
        return Refuse(requesterror::kWrongState);
      }
      ++counters.eepromWrites;
      if (state.eeprom[eepromAddress] != data[0]) {
        state.eeprom[eepromAddress] = data[0];
        changes.push_back(CameraChange::EepromChanged);
      }
      return usbresult::kSuccess;
    }
    case kFirmwareData: {
      if (phase != Phase::Receiving) return Refuse(requesterror::kWrongState);
      received.Add(data, CameraControls()[id].length);
      ++counters.chunks;
      ++instanceChunks;
      if (state.faults.unplugAfterChunks > 0 &&
          instanceChunks == static_cast<std::uint64_t>(state.faults.unplugAfterChunks)) {
        // The cable comes out right after this write; an unplug happens once.
        state.faults.unplugAfterChunks = 0;
        present = false;
        changes.push_back(CameraChange::Left);
      }
      return usbresult::kSuccess;
    }
    case kMmpCommand:
      return Command(data);
    case kReboot: {
      static const std::uint8_t kRebootCommand[4] = {1, 0, 0, 0};
      if (!std::equal(kRebootCommand, kRebootCommand + 4, data)) {
        return Refuse(requesterror::kInvalidValue);
      }
      if (state.faults.rebootFails) return Refuse(requesterror::kWrongState);
      if (state.faults.rebootKeepsFirmware) {
        stagedVideo.reset();
        stagedBle.reset();
      }
      Restart();
      ++counters.reboots;
      if (state.faults.staysAwayAfterReboot) {
        present = false;
        changes.push_back(CameraChange::Left);
      } else {
        changes.push_back(CameraChange::Rebooted);
      }
      return usbresult::kSuccess;
    }
    default:
      return Refuse(requesterror::kInvalidRequest);
  }
}

std::uint32_t VirtualCamera::Impl::Command(const std::uint8_t* data) {
  static const std::uint8_t kStartVideo[8] = {1, 0, 0, 1, 0, 0, 0, 0};
  static const std::uint8_t kFinalizeVideo[8] = {1, 1, 0, 0, 0, 0, 0, 0};
  static const std::uint8_t kStartBle[8] = {1, 2, 0, 0, 0, 0, 0, 0};
  static const std::uint8_t kFinalizeBle[8] = {1, 3, 0, 0, 0, 0, 0, 0};
  auto is = [data](const std::uint8_t* command) { return std::equal(command, command + 8, data); };
  const bool startVideo = is(kStartVideo);
  if (startVideo || is(kStartBle)) {
    const Channel start = startVideo ? Channel::Video : Channel::Ble;
    received = DownloadDigest{};
    if (state.faults.rejectStart.count(start) != 0) {
      phase = Phase::Idle;
      status = mmpstatus::kBusy;
      return usbresult::kSuccess;
    }
    phase = Phase::Receiving;
    channel = start;
    status = mmpstatus::kOk;
    return usbresult::kSuccess;
  }
  if (is(kFinalizeVideo)) {
    Finalize(Channel::Video);
    return usbresult::kSuccess;
  }
  if (is(kFinalizeBle)) {
    Finalize(Channel::Ble);
    return usbresult::kSuccess;
  }
  return Refuse(requesterror::kInvalidValue);
}

void VirtualCamera::Impl::Finalize(Channel finalized) {
  if (phase != Phase::Receiving || channel != finalized) {
    phase = Phase::Failed;
    status = mmpstatus::kFailed;
    return;
  }
  state.lastDownload = LastDownload{finalized, received.Size(), received.HexDigest()};
  FinalizeBehaviour behaviour;
  if (const auto configured = state.faults.finalize.find(finalized);
      configured != state.faults.finalize.end()) {
    behaviour = configured->second;
  }
  const bool signed_ = received.Signed();
  outcome = behaviour.result;
  if (finalized == Channel::Video && !signed_ && outcome == FinalizeResult::Done) {
    outcome = FinalizeResult::Fail;
  }
  busyLeft = behaviour.busyPolls;
  statusFailuresLeft = state.faults.statusReadFailures;
  phase = Phase::Finalizing;
  status = mmpstatus::kBusy;
}

void VirtualCamera::Impl::Restart() {
  if (stagedVideo) state.video = *stagedVideo;
  if (stagedBle) state.ble = *stagedBle;
  stagedVideo.reset();
  stagedBle.reset();
  phase = Phase::Idle;
  status = mmpstatus::kOk;
  received = DownloadDigest{};
  eepromAddress = 0;
  instanceChunks = 0;
  requestError = requesterror::kNone;
  probe = commit = DefaultProbe();
  standard.Reset();
  ++instance;
}

VirtualCamera::VirtualCamera(CameraState state) : impl_(std::make_unique<Impl>(std::move(state))) {}

VirtualCamera::~VirtualCamera() = default;

std::unique_ptr<VirtualCamera> VirtualCamera::FromScenarioEntry(const nlohmann::json& entry,
                                                                std::string& error) {
  CameraState state;
  if (!Scenario::ParseCamera(entry, state, error)) return nullptr;
  return std::make_unique<VirtualCamera>(std::move(state));
}

std::vector<std::uint8_t> VirtualCamera::Descriptors() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->standard.Descriptors();
}

std::uint32_t VirtualCamera::HandleControl(const ControlSetup& setup, std::uint8_t* data,
                                           std::uint16_t& transferred) {
  return Dispatch(std::nullopt, setup, data, transferred);
}

std::uint32_t VirtualCamera::HandleControlFor(std::uint64_t instance, const ControlSetup& setup,
                                              std::uint8_t* data, std::uint16_t& transferred) {
  return Dispatch(instance, setup, data, transferred);
}

std::uint32_t VirtualCamera::Dispatch(std::optional<std::uint64_t> instance,
                                      const ControlSetup& setup, std::uint8_t* data,
                                      std::uint16_t& transferred) {
  std::vector<CameraChange> changes;
  std::function<void(CameraChange)> handler;
  std::uint32_t result;
  int signal = 0;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    transferred = 0;
    if (!impl_->present || (instance && *instance != impl_->instance)) return usbresult::kNoDevice;
    result = impl_->Handle(setup, data, transferred, changes);
    if (!changes.empty()) handler = impl_->handler;
    signal = std::exchange(impl_->pendingSignal, 0);
  }
  if (handler) {
    for (CameraChange change : changes) handler(change);
  }
  // To the process, not this thread, as a user's kill would send it.
  if (signal != 0) ::kill(::getpid(), signal);
  return result;
}

std::uint64_t VirtualCamera::Instance() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->instance;
}

bool VirtualCamera::Present() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->present;
}

void VirtualCamera::Attach() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->present) return;
  impl_->present = true;
  // A power cycle boots like a reboot: flashed firmware runs, a half download is gone.
  impl_->Restart();
}

void VirtualCamera::Detach() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->present = false;
}

void VirtualCamera::SetChangeHandler(std::function<void(CameraChange)> handler) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

CameraState VirtualCamera::State() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->state;
}

CameraCounters VirtualCamera::Counters() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  CameraCounters counters = impl_->counters;
  const auto& controls = CameraControls();
  for (std::size_t id = 0; id < kControlCount; ++id) {
    if (impl_->getCurCount[id] != 0) counters.getCur[controls[id].name] = impl_->getCurCount[id];
    if (impl_->setCurCount[id] != 0) counters.setCur[controls[id].name] = impl_->setCurCount[id];
  }
  return counters;
}

bool VirtualCamera::EepromChanged() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->state.eeprom != impl_->initialEeprom;
}

void VirtualCamera::WriteState(nlohmann::json& entry) const {
  // What the entry says now; a field is written when it is there already or would say otherwise.
  CameraState described;
  std::string ignored;
  const bool readable = Scenario::ParseCamera(entry, described, ignored);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const CameraState& s = impl_->state;
  if (!readable || entry.contains("video") || s.video != described.video) {
    entry["video"] = FormatVideoVersion(s.video);
  }
  if (!readable || entry.contains("ble") || s.ble != described.ble) {
    entry["ble"] = FormatBleVersion(s.ble);
  }
  if (s.lastDownload) {
    entry["lastDownload"] = {{"channel", ChannelName(s.lastDownload->channel)},
                             {"bytes", s.lastDownload->bytes},
                             {"sha256", s.lastDownload->sha256}};
  }
  if (!readable || entry.contains("eepromBytes") || s.eeprom != described.eeprom) {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(s.eeprom.size() * 2);
    for (std::uint8_t byte : s.eeprom) {
      hex.push_back(kHex[byte >> 4]);
      hex.push_back(kHex[byte & 0x0F]);
    }
    entry["eepromBytes"] = hex;
  }
}

}  // namespace zentrova::platform::virtualbus
