#pragma once
// The camera's extension units and the controls they carry (name, unit, selector, length, GET
// and SET), and the unit and interface numbers its descriptors give them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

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

// One control of the camera's catalogue.
struct CameraControl {
  const char* name;  // "IXU_FIRMWARE_VERSION", ...; the reboot control is "reboot"
  CameraUnit unit;
  std::uint8_t selector;
  std::uint16_t length;
  bool get;
  bool set;
};

// The controls by their position in CameraControls().
enum class ControlId : std::size_t {
  FirmwareVersion,
  EepromVersion,
  BleVersion,
  EepromAddress,
  EepromAccess,
  FirmwareData,
  MmpCommand,
  MmpResult,
  Reboot,
};
constexpr std::size_t kControlCount = 9;
constexpr std::size_t IndexOf(ControlId id) { return static_cast<std::size_t>(id); }

// Every control the camera honours, in catalogue order.
std::span<const CameraControl> CameraControls();
const CameraControl& ControlOf(ControlId id);
// The control that `selector` names on the unit `unit`, if the catalogue has one.
std::optional<ControlId> FindControl(CameraUnit unit, std::uint8_t selector);

// The units in descriptor (and unit id) order.
std::span<const CameraUnit> CameraUnits();
// The GUID text of a unit, lower case ("1f5d4ca9-de11-4487-840d-50933c8ec8d1" for TestDebug).
const char* CameraUnitGuid(CameraUnit unit);
// The unit's catalogue name ("ZENTROVA_TEST_DEBUG", ...); parsed names also accept
// "VID_CAP_EXTENSION_UNIT" for AitCustom.
const char* CameraUnitName(CameraUnit unit);
std::optional<CameraUnit> CameraUnitFromName(const std::string& name);
std::uint8_t CameraUnitId(CameraUnit unit);
std::optional<CameraUnit> CameraUnitFromId(std::uint8_t id);

}  // namespace zentrova::platform::virtualbus
