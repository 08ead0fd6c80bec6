#include "platform/virtual/CameraControlState.h"

#include <algorithm>

#include "platform/UsbConstants.h"

namespace zentrova::platform::virtualbus {

CameraControlState::CameraControlState(CameraState state) : state_(std::move(state)) {
  if (state_.eeprom.size() < kMinEepromSize) state_.eeprom.resize(kMinEepromSize, 0xFF);
  // Copied after the padding, so filling up a short EEPROM does not count as a change in
  // EepromChanged().
  initialEeprom_ = state_.eeprom;
}

std::optional<ControlValue> CameraControlState::Read(ControlId id, std::uint8_t& error) {
  switch (id) {
    case ControlId::FirmwareVersion:
      return ControlValue{state_.video.minor, state_.video.major,
                          static_cast<std::uint8_t>(state_.video.build & 0xFF),
                          static_cast<std::uint8_t>(state_.video.build >> 8)};
    case ControlId::EepromVersion: return ControlValue{state_.eeprom[0x0F], state_.eeprom[0x10]};
    case ControlId::BleVersion:
      return ControlValue{state_.ble.major, static_cast<std::uint8_t>(state_.ble.minor & 0xFF),
                          static_cast<std::uint8_t>(state_.ble.minor >> 8)};
    case ControlId::EepromAddress:
      return ControlValue{static_cast<std::uint8_t>(eepromAddress_ & 0xFF),
                          static_cast<std::uint8_t>(eepromAddress_ >> 8)};
    case ControlId::EepromAccess: return ControlValue{state_.eeprom[eepromAddress_]};
    case ControlId::MmpResult: {
      const auto status = channel_.ReadStatus();
      if (!status) {
        error = usb::uvc::kErrorWrongState;
        return std::nullopt;
      }
      return ControlValue{*status};
    }
    default: error = usb::uvc::kErrorInvalidRequest; return std::nullopt;
  }
}

std::uint8_t CameraControlState::Write(ControlId id, const std::uint8_t* data,
                                       ControlEffects& effects) {
  switch (id) {
    case ControlId::EepromAddress: {
      const std::uint16_t address = static_cast<std::uint16_t>(data[0] | data[1] << 8);
      if (address >= state_.eeprom.size()) return usb::uvc::kErrorOutOfRange;
      auto failure = state_.faults.eepromAddressFailures.find(address);
      if (failure != state_.faults.eepromAddressFailures.end() && failure->second > 0) {
        --failure->second;
        return usb::uvc::kErrorWrongState;
      }
      eepromAddress_ = address;
      return usb::uvc::kErrorNone;
    }
    case ControlId::EepromAccess: {
      auto failure = state_.faults.eepromWriteFailures.find(eepromAddress_);
      if (failure != state_.faults.eepromWriteFailures.end() && failure->second > 0) {
        --failure->second;
        return usb::uvc::kErrorWrongState;
      }
      ++eepromWrites_;
      if (state_.eeprom[eepromAddress_] != data[0]) {
        state_.eeprom[eepromAddress_] = data[0];
        effects.eepromChanged = true;
      }
      return usb::uvc::kErrorNone;
    }
    case ControlId::FirmwareData: {
      if (!channel_.Receive(data, ControlOf(id).length)) return usb::uvc::kErrorWrongState;
      const auto unplugAfter = static_cast<std::uint64_t>(state_.faults.unplugAfterChunks);
      if (unplugAfter > 0 && channel_.ChunksSinceBoot() == unplugAfter) {
        // The cable comes out right after this write; an unplug happens once.
        state_.faults.unplugAfterChunks = 0;
        effects.leave = true;
      }
      return usb::uvc::kErrorNone;
    }
    case ControlId::MmpCommand:
      return channel_.Command(data) ? usb::uvc::kErrorNone : usb::uvc::kErrorInvalidValue;
    case ControlId::Reboot: {
      static const std::uint8_t kRebootCommand[4] = {1, 0, 0, 0};
      if (!std::equal(kRebootCommand, kRebootCommand + 4, data)) {
        return usb::uvc::kErrorInvalidValue;
      }
      if (state_.faults.rebootFails) return usb::uvc::kErrorWrongState;
      if (state_.faults.rebootKeepsFirmware) channel_.DiscardStaged();
      ++reboots_;
      effects.reboot = true;
      effects.leave = state_.faults.staysAwayAfterReboot;
      return usb::uvc::kErrorNone;
    }
    default: return usb::uvc::kErrorInvalidRequest;
  }
}

void CameraControlState::Boot() {
  channel_.Boot();
  eepromAddress_ = 0;
}

}  // namespace zentrova::platform::virtualbus
