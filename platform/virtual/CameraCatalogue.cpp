/*
 * Holds the camera's extension units and their controls as constant tables and answers lookups
 * over them by linear search. A unit is found by enum value, name or descriptor id; a control is
 * found by its unit and selector, and its row number is its ControlId. The unit order handed to
 * callers is derived from the unit table at compile time, so the two cannot disagree. Nothing here
 * changes at run time, so the spans, references and strings handed out stay valid.
 */
#include "platform/virtual/CameraCatalogue.h"

#include <array>

namespace zentrova::platform::virtualbus {

namespace {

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

// A value outside the table falls back to the first entry, so callers can use the reference
// without a check.
const UnitEntry& EntryOf(CameraUnit unit) {
  for (const UnitEntry& entry : kUnits) {
    if (entry.unit == unit) return entry;
  }
  return kUnits[0];
}

}  // namespace

// Constants, not a function's statics: a bus that saves its cameras while the process exits
// reads the catalogue after every destructible static is gone.
constexpr std::array<CameraControl, kControlCount> kControls{{
    // In the order of ControlId.
    {"IXU_FIRMWARE_VERSION", CameraUnit::DeviceInfo, 1, 4, true, false},
    {"IXU_EEPROM_VERSION", CameraUnit::DeviceInfo, 3, 2, true, false},
    {"IXU_VBLE_VERSION", CameraUnit::DeviceInfo, 12, 3, true, false},
    {"TXU_EEPROM_ADDRESS", CameraUnit::TestDebug, 3, 2, true, true},
    {"TXU_EEPROM_ACCESS", CameraUnit::TestDebug, 4, 1, true, true},
    {"AITXU_SET_FW_DATA", CameraUnit::AitCustom, 3, 32, false, true},
    {"AITXU_SET_MMP", CameraUnit::AitCustom, 4, 8, false, true},
    {"AITXU_GET_MMP_RESULT", CameraUnit::AitCustom, 5, 1, true, false},
    {"reboot", CameraUnit::PeripheralControl, 17, 4, false, true},
}};

constexpr std::array<CameraUnit, kUnits.size()> kUnitOrder = [] {
  std::array<CameraUnit, kUnits.size()> order{};
  for (std::size_t i = 0; i < kUnits.size(); ++i) order[i] = kUnits[i].unit;
  return order;
}();

std::span<const CameraControl> CameraControls() { return kControls; }

// No bounds check: the rows of kControls must keep the order of ControlId, or ids would name the
// wrong controls.
const CameraControl& ControlOf(ControlId id) { return CameraControls()[IndexOf(id)]; }

// The unit is part of the key because selectors repeat: 3 occurs on three units. AitCustom with
// selector 4 matches row 6, which is MmpCommand.
std::optional<ControlId> FindControl(CameraUnit unit, std::uint8_t selector) {
  const auto& controls = CameraControls();
  for (std::size_t index = 0; index < controls.size(); ++index) {
    if (controls[index].unit == unit && controls[index].selector == selector) {
      return static_cast<ControlId>(index);
    }
  }
  return std::nullopt;
}

std::span<const CameraUnit> CameraUnits() { return kUnitOrder; }

const char* CameraUnitGuid(CameraUnit unit) { return EntryOf(unit).guid; }
const char* CameraUnitName(CameraUnit unit) { return EntryOf(unit).name; }
std::uint8_t CameraUnitId(CameraUnit unit) { return EntryOf(unit).id; }

std::optional<CameraUnit> CameraUnitFromName(const std::string& name) {
  // Accepted on input only: CameraUnitName gives "AIT_CUSTOM" for this unit, so the alias does not
  // survive a round trip.
  if (name == "VID_CAP_EXTENSION_UNIT") return CameraUnit::AitCustom;
  for (const UnitEntry& entry : kUnits) {
    if (name == entry.name) return entry.unit;
  }
  return std::nullopt;
}

// Ids have gaps (3, 4, 6, 8), so 5 or a terminal's id yields nothing.
std::optional<CameraUnit> CameraUnitFromId(std::uint8_t id) {
  for (const UnitEntry& entry : kUnits) {
    if (entry.id == id) return entry.unit;
  }
  return std::nullopt;
}

}  // namespace zentrova::platform::virtualbus
