#pragma once
// What the camera's controls read and change while it runs: the installed firmware, the EEPROM
// and its address window, the download channel and the reboot, over the camera's state.
#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "platform/virtual/CameraCatalogue.h"
#include "platform/virtual/CameraState.h"
#include "platform/virtual/DownloadChannel.h"

namespace zentrova::platform::virtualbus {

// What a write asks of the camera as a whole, beyond the control's own value.
struct ControlEffects {
  bool reboot = false;         // boot again (Boot()) as a new instance
  bool leave = false;          // leave the bus, after the reboot if there is one
  bool eepromChanged = false;  // an EEPROM byte changed (its flash should be saved)
};

// A control's current value: at most 32 bytes, no allocation per request.
struct ControlValue {
  std::array<std::uint8_t, 32> bytes{};
  std::size_t size = 0;
  ControlValue() = default;
  ControlValue(std::initializer_list<std::uint8_t> list) : size(list.size()) {
    std::copy(list.begin(), list.end(), bytes.begin());
  }
};

class CameraControlState {
 public:
  // An EEPROM shorter than kMinEepromSize is filled up with erased bytes.
  explicit CameraControlState(CameraState state);
  CameraControlState(const CameraControlState&) = delete;
  CameraControlState& operator=(const CameraControlState&) = delete;

  // The value of a readable control, or nothing and the UVC request error code it fails with.
  std::optional<ControlValue> Read(ControlId id, std::uint8_t& error);
  // A write of the control's length of bytes: usb::uvc::kErrorNone when taken, else the request
  // error code it fails with. What it asks of the whole camera goes to `effects`.
  std::uint8_t Write(ControlId id, const std::uint8_t* data, ControlEffects& effects);
  // A boot: the staged firmware runs, a download under way and the EEPROM window are reset.
  void Boot();

  const CameraState& State() const { return state_; }
  // True once the EEPROM differs from the bytes the camera was built with.
  bool EepromChanged() const { return state_.eeprom != initialEeprom_; }
  std::uint64_t Chunks() const { return channel_.Chunks(); }
  std::uint64_t StatusReads() const { return channel_.StatusReads(); }
  std::uint64_t EepromWrites() const { return eepromWrites_; }
  std::uint64_t Reboots() const { return reboots_; }

 private:
  CameraState state_;
  std::vector<std::uint8_t> initialEeprom_;
  DownloadChannel channel_{state_};
  std::uint16_t eepromAddress_ = 0;
  std::uint64_t eepromWrites_ = 0;
  std::uint64_t reboots_ = 0;
};

}  // namespace zentrova::platform::virtualbus
