#pragma once
// The virtual camera: one USB device model (descriptors, standard and UVC requests, the
// download channel, the EEPROM window, reboot) that the virtual bus, the umockdev ioctl handler
// and the usbredir front all drive. Thread-safe: every call takes the camera's one mutex.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/UsbHost.h"
#include "platform/virtual/CameraState.h"

namespace zentrova::platform::virtualbus {

// Unit and interface numbers of the camera's descriptors.
namespace cameraid {
constexpr std::uint8_t kVideoControlInterface = 0;
constexpr std::uint8_t kVideoStreamingInterface = 1;
constexpr std::uint8_t kInputTerminal = 1;
constexpr std::uint8_t kAitCustomUnit = 3;
constexpr std::uint8_t kTestDebugUnit = 4;
constexpr std::uint8_t kPeripheralControlUnit = 6;
constexpr std::uint8_t kDeviceInfoUnit = 8;
constexpr std::uint8_t kOutputTerminal = 9;
constexpr std::uint8_t kStreamingEndpoint = 0x81;
}  // namespace cameraid

// Download status bytes of AITXU_GET_MMP_RESULT.
namespace mmpstatus {
constexpr std::uint8_t kOk = 0x00;      // start accepted / finalize done
constexpr std::uint8_t kBusy = 0x01;    // start rejected / still finalizing
constexpr std::uint8_t kFailed = 0x82;  // finalize failed
}  // namespace mmpstatus

// One control of the camera's catalogue.
struct CameraControl {
  const char* name;  // "IXU_FIRMWARE_VERSION", ...; the reboot control is "reboot"
  CameraUnit unit;
  std::uint8_t selector;
  std::uint16_t length;
  bool get;
  bool set;
};
// Every control the camera honours, in catalogue order.
const std::vector<CameraControl>& CameraControls();
// The GUID text of a unit, lower case ("1f5d4ca9-de11-4487-840d-50933c8ec8d1" for TestDebug).
const char* CameraUnitGuid(CameraUnit unit);
// The unit's catalogue name ("ZENTROVA_TEST_DEBUG", ...); parsed names also accept
// "VID_CAP_EXTENSION_UNIT" for AitCustom.
const char* CameraUnitName(CameraUnit unit);
std::optional<CameraUnit> CameraUnitFromName(const std::string& name);
std::uint8_t CameraUnitId(CameraUnit unit);

// What the camera did on its own, reported to whoever carries it on a bus.
enum class CameraChange {
  Left,           // it left the bus (unplugged mid-download, or rebooted away for good); it
                  // stays away until Attach()
  Rebooted,       // it left and came back as a new instance with its staged firmware applied
  EepromChanged,  // a write changed an EEPROM byte (its flash should be saved)
};

// Requests the camera has seen, for tests.
struct CameraCounters {
  std::uint64_t requests = 0;      // every HandleControl call on a present camera
  std::uint64_t stalls = 0;        // answered with kPipeStalled
  std::uint64_t chunks = 0;        // accepted AITXU_SET_FW_DATA writes
  std::uint64_t statusReads = 0;   // AITXU_GET_MMP_RESULT reads, failed ones included
  std::uint64_t eepromWrites = 0;  // stored TXU_EEPROM_ACCESS writes
  std::uint64_t reboots = 0;
  std::map<std::string, std::uint64_t> getCur;  // control name -> GET_CUR requests
  std::map<std::string, std::uint64_t> setCur;  // control name -> SET_CUR requests
};

class VirtualCamera {
 public:
  explicit VirtualCamera(CameraState state);
  // A camera from one "devices" entry of a scenario (kind "camera"); nullptr and `error` set
  // when the entry is not a valid camera.
  static std::unique_ptr<VirtualCamera> FromScenarioEntry(const nlohmann::json& entry,
                                                          std::string& error);
  ~VirtualCamera();
  VirtualCamera(const VirtualCamera&) = delete;
  VirtualCamera& operator=(const VirtualCamera&) = delete;

  // The device descriptor (18 bytes) followed by the configuration descriptor.
  std::vector<std::uint8_t> Descriptors() const;

  // One request on the default pipe of the present instance. `data` holds wLength bytes (read
  // for host to device, filled for device to host); `transferred` gets the count moved.
  // kSuccess, kPipeStalled for a refused request, kNoDevice when the camera is not on the bus.
  std::uint32_t HandleControl(const ControlSetup& setup, std::uint8_t* data,
                              std::uint16_t& transferred);
  // The same, for a handle opened on instance `instance`: kNoDevice once that instance is gone.
  std::uint32_t HandleControlFor(std::uint64_t instance, const ControlSetup& setup,
                                 std::uint8_t* data, std::uint16_t& transferred);

  // The current instance (starts at 1; a reboot or Attach() makes a new one).
  std::uint64_t Instance() const;
  bool Present() const;
  // Brings a camera that left back as a new instance (a re-plug).
  void Attach();
  // Takes it off the bus, as pulling the cable would (no change is reported: the caller knows).
  void Detach();

  // Called after a Left or Rebooted change, on the thread whose request caused it, outside the
  // camera's lock and before HandleControl returns (the request itself has completed).
  void SetChangeHandler(std::function<void(CameraChange)> handler);

  // A snapshot of the state (installed versions, EEPROM bytes, faults left, lastDownload).
  CameraState State() const;
  CameraCounters Counters() const;
  // True once the EEPROM differs from the bytes the camera was built with.
  bool EepromChanged() const;
  // Writes the camera's flash into its scenario entry: "video", "ble" and "eepromBytes" when the
  // entry has the field already or describes something else, and "lastDownload" after a
  // download. Other fields stay.
  void WriteState(nlohmann::json& entry) const;

 private:
  // Any instance when `instance` is empty.
  std::uint32_t Dispatch(std::optional<std::uint64_t> instance, const ControlSetup& setup,
                         std::uint8_t* data, std::uint16_t& transferred);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zentrova::platform::virtualbus
