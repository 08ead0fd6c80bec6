#pragma once
// What a virtual camera is and holds: its USB identity, installed firmware, EEPROM and faults.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::platform::virtualbus {

// The two payloads the camera chip's download channel carries.
enum class Channel { Video, Ble };

// How the camera ends a finalization once its busy polls are used up.
enum class FinalizeResult { Done, Fail, Never };

// The extension units of the camera; VID_CAP_EXTENSION_UNIT is AIT_CUSTOM by another name.
enum class CameraUnit { TestDebug, DeviceInfo, AitCustom, PeripheralControl };

struct VideoVersion {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  std::uint16_t build = 0;
  friend bool operator==(const VideoVersion&, const VideoVersion&) = default;
};

struct BleVersion {
  std::uint8_t major = 0;
  std::uint16_t minor = 0;
  friend bool operator==(const BleVersion&, const BleVersion&) = default;
};

struct FinalizeBehaviour {
  int busyPolls = 0;  // busy answers before the result
  FinalizeResult result = FinalizeResult::Done;
};

// A test hook, not a fault: the camera sends `signal` to the process it runs in right after it
// has answered the `request`-th GET_CUR or SET_CUR of `control`, once.
struct SignalHook {
  std::string control;
  std::uint64_t request = 0;  // the Nth request of `control` sends the signal
  int signal = 0;
  bool writesOnly = false;  // count only its SET_CUR requests (reads may come at any time)
};

struct CameraFaults {
  std::set<Channel> rejectStart;
  std::map<Channel, FinalizeBehaviour> finalize;     // missing channel: done at the first poll
  int statusReadFailures = 0;                        // status reads that stall after a finalize
  std::map<std::uint16_t, int> eepromWriteFailures;  // address -> failing writes left
  // address -> selections of it that fail left, refused as the wrong state (not out of range)
  std::map<std::uint16_t, int> eepromAddressFailures;
  int unplugAfterChunks = 0;                         // 0: never leaves
  std::map<std::string, std::uint16_t> replyLength;  // control name -> GET_LEN/GET_CUR length
  bool rebootFails = false;
  bool rebootKeepsFirmware = false;   // the reboot runs the firmware it had: a download is lost
  bool staysAwayAfterReboot = false;  // the reboot takes it off the bus until it is plugged again
  std::set<CameraUnit> missingUnits;
  std::optional<SignalHook> signalAt;
};

struct LastDownload {
  Channel channel = Channel::Video;
  std::uint64_t bytes = 0;  // padding included
  std::string sha256;       // lower-case hex
  friend bool operator==(const LastDownload&, const LastDownload&) = default;
};

struct CameraState {
  std::uint16_t vendorId = ZOVA_VENDOR_ID;
  std::uint16_t productId = 0x0881;
  std::uint16_t bcdDevice = 0x0100;
  std::optional<std::string> serial;
  std::optional<std::string> productName;
  VideoVersion video{1, 0, 0};
  BleVersion ble{1, 0};
  std::vector<std::uint8_t> eeprom;  // at least kMinEepromSize bytes
  CameraFaults faults;
  std::optional<LastDownload> lastDownload;
};

constexpr std::size_t kMinEepromSize = 0x200;
constexpr std::uint16_t kEepromBrandAddress = 0x0121;
constexpr std::uint8_t kBrandZentrova = 0xBB;
constexpr std::uint8_t kBrandMiravolt = 0xAA;

// An erased EEPROM of kMinEepromSize bytes with the signature, a version and a brand byte.
std::vector<std::uint8_t> BuildEeprom(std::uint8_t major, std::uint8_t minor, std::uint8_t brand);

const char* ChannelName(Channel channel);  // "video" | "ble"

// "major.minor.build" and "major.minor" as the scenario and the firmware markers write them.
std::optional<VideoVersion> ParseVideoVersion(const std::string& text);
std::optional<BleVersion> ParseBleVersion(const std::string& text);
std::string FormatVideoVersion(const VideoVersion& version);
std::string FormatBleVersion(const BleVersion& version);
// The text between "VERSIONMAGIC<" and the next ">" (at most 32 characters), if any.
std::optional<std::string> FindVersionMarker(const std::vector<std::uint8_t>& bytes);

}  // namespace zentrova::platform::virtualbus
