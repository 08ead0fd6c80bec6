#pragma once
// A recorded conversation between the program and a USB host: the devices it saw and every
// request with its answer, in order. The text form is the JSON of docs/recording-format.md;
// this is its only reader and writer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/UsbHost.h"

namespace zentrova::platform::recording {

constexpr const char* kFormatName = "zova-fwupdate usb recording";
constexpr int kFormatVersion = 1;
// Bounds of what the reader takes: a recording of a 16 MiB image is about 6 MiB.
constexpr std::size_t kMaxRecordingBytes = 64u << 20;
constexpr std::size_t kMaxNesting = 64;
// Payloads up to this size are written out; longer ones only as their SHA-256.
constexpr std::size_t kMaxPlainPayload = 16;

using Bytes = std::vector<std::uint8_t>;

struct DeviceFacts {
  UsbDeviceInfo info;
  Bytes descriptors;  // as the host gave them when the device was opened; empty if never read
};

// What a recording holds besides its events: who made it, where.
struct RecordingOrigin {
  std::string program;  // "zova-fwupdate 1.0 (100)"
  std::string kernel;   // uname's release
  std::string host;     // "linux" or "virtual"
};

enum class Op {
  Enumerate,    // -> devices
  Open,         // device -> handle (0 when it failed) and result
  Descriptors,  // device -> bytes
  Interface,    // handle, class, subclass -> result, number
  Control,      // handle, setup, sent -> result, received, transferred, errno
  Pieces,       // a run of writes with one setup that all succeeded (the firmware download)
  Watch,        // -> watch id
  Arrival,      // watch id, device (a notification, not an answer)
  Removal,
  Power,  // -> power sources
};

// Whether the program asks for an event (a request) or the host tells it (a notification).
bool IsNotification(Op op);
const char* OpName(Op op);

struct ControlExchange {
  ControlSetup setup;
  Bytes sent;                                              // host to device, when short
  std::optional<std::array<std::uint8_t, 32>> sentSha256;  // host to device, when longer
  Bytes received;  // device to host: the caller's wLength bytes as the host left them
  std::uint16_t transferred = 0;
  std::uint32_t result = usbresult::kSuccess;
  int error = 0;  // the errno the Linux host's call ended with when it failed; 0 otherwise
  // How a person reads it: the catalogue's names of the unit and the control (empty: unknown).
  std::string unitName;
  std::string controlName;
};

struct PieceRun {
  ControlSetup setup;
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
  std::array<std::uint8_t, 32> sha256{};  // of all the pieces one after the other
  std::vector<std::uint64_t> pieces;      // the first 8 bytes of each piece's SHA-256
  std::string unitName;
  std::string controlName;
};

struct Event {
  Op op = Op::Enumerate;
  double time = 0;                   // seconds since the recording began
  std::size_t device = 0;            // index into the devices: Open, Descriptors, Arrival, Removal
  std::vector<std::size_t> devices;  // Enumerate
  std::uint32_t handle = 0;          // Open's new handle; the handle of Interface, Control, Pieces
  std::uint32_t result = usbresult::kSuccess;  // Open, Interface
  std::uint8_t interfaceClass = 0;
  std::uint8_t interfaceSubClass = 0;
  std::uint8_t interfaceNumber = 0;
  Bytes descriptors;        // Descriptors
  std::uint32_t watch = 0;  // Watch, Arrival, Removal
  std::vector<PowerSource> power;
  ControlExchange control;  // Control
  PieceRun run;             // Pieces
};

struct Recording {
  RecordingOrigin origin;
  std::vector<DeviceFacts> devices;
  std::vector<Event> events;
};

// The recording in `text`; nullopt and one line in `error`, starting with "NAME: ", when it is
// not one this program can replay.
std::optional<Recording> ParseRecording(const std::string& text, const std::string& name,
                                        std::string& error);
// Reads FILE without following a link or blocking on a FIFO, then parses it.
std::optional<Recording> ReadRecording(const std::string& path, std::string& error);
// The text ParseRecording reads back as the same recording.
std::string PrintRecording(const Recording& recording);

class TextOut;
class RequestTexts;

// The text of PrintRecording written a part at a time, for a writer that keeps its devices and
// events in a form of its own: every device in order, then every event in order, then Finish.
class RecordingPrinter {
 public:
  // `expectedBytes` is room kept for the text up front.
  explicit RecordingPrinter(const RecordingOrigin& origin, std::size_t expectedBytes = 0);
  ~RecordingPrinter();
  RecordingPrinter(const RecordingPrinter&) = delete;
  RecordingPrinter& operator=(const RecordingPrinter&) = delete;
  void AddDevice(const DeviceFacts& facts);
  // The names a person reads beside a control or a piece run are these, not the event's own.
  void AddEvent(const Event& event, const std::string& unitName, const std::string& controlName);
  std::string Finish();

 private:
  void CloseDevices();

  std::unique_ptr<TextOut> out_;
  std::unique_ptr<RequestTexts> requests_;
  std::size_t devices_ = 0;
  std::size_t events_ = 0;
  bool devicesClosed_ = false;
};

// The first 8 bytes of the SHA-256 of a piece, and the whole digest.
std::uint64_t PieceDigest(const std::uint8_t* data, std::size_t size);
std::array<std::uint8_t, 32> Sha256Of(const std::uint8_t* data, std::size_t size);

std::string Hex(const std::uint8_t* data, std::size_t size);
inline std::string Hex(const Bytes& bytes) { return Hex(bytes.data(), bytes.size()); }
std::string HexNumber(std::uint64_t value, int digits);
// "GET_CUR", "SET_CUR", ...; nullptr for a bRequest that is no UVC request.
const char* UvcQueryName(std::uint8_t request);
// "EILSEQ" for 84; the number as text for one without a name.
std::string ErrnoName(int error);
// What a person reads for a setup: "SET_CUR unit 3 selector 3 (AITXU_SET_FW_DATA)" or the raw
// fields for a request that is not a class request to an interface.
std::string DescribeSetup(const ControlSetup& setup, const std::string& controlName);

}  // namespace zentrova::platform::recording
