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

#include "platform/UsbHost.h"
#include "platform/virtual/CameraCatalogue.h"
#include "platform/virtual/CameraControlState.h"
#include "platform/virtual/CameraState.h"

namespace zentrova::platform::virtualbus {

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

  // A snapshot of the state (installed versions, EEPROM bytes, faults left, lastDownload); the
  // scenario writes it back as the camera's flash.
  CameraState State() const;
  CameraCounters Counters() const;
  // True once the EEPROM differs from the bytes the camera was built with.
  bool EepromChanged() const;

 private:
  // Any instance when `instance` is empty.
  std::uint32_t Dispatch(std::optional<std::uint64_t> instance, const ControlSetup& setup,
                         std::uint8_t* data, std::uint16_t& transferred);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zentrova::platform::virtualbus
