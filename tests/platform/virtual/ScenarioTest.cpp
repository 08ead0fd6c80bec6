// The scenario format: what a good file gives, every refusal (one line naming the file) and the
// derived location ids.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/virtual/Scenario.h"
#include "platform/virtual/VirtualCamera.h"

namespace zentrova::platform::virtualbus {
namespace {

namespace fs = std::filesystem;

// The example scenario of the format, with every field given.
const char* kFull = R"({
  "timeScale": 0.5,
  "powerSources": [ {"capacity": 40, "charging": false}, {"capacity": "0x64", "charging": true} ],
  "devices": [
    {"id": "hub1", "kind": "hub", "productId": "0x088B"},
    {
      "id": "cam", "kind": "camera", "vendorId": "0x1234", "productId": "0x0882",
      "parent": "hub1", "locationId": "0x14200000",
      "serial": "S1", "productName": "Corso", "bcdDevice": "0x0100",
      "video": "2.2.100", "ble": "3.7", "eeprom": {"version": "1.4", "brand": "miravolt"},
      "faults": {
        "rejectStart": ["video", "ble"],
        "finalize": {"video": {"busyPolls": 3, "result": "never"}, "ble": {"result": "fail"}},
        "statusReadFailures": 2,
        "eepromWriteFailures": {"0x0005": 3, "17": 1},
        "eepromAddressFailures": {"0x00AB": 4},
        "unplugAfterChunks": 9,
        "replyLength": {"IXU_FIRMWARE_VERSION": 5},
        "rebootFails": true,
        "rebootKeepsFirmware": true,
        "staysAwayAfterReboot": true,
        "missingUnits": ["AIT_CUSTOM"]
      }
    }
  ]
})";

// "test.json" is only the label put in front of messages; the text comes from memory and no such
// file is opened. The refusal tests match that label exactly, so changing it here breaks them.
std::optional<Scenario> ParseText(const std::string& text, std::string& error) {
  return Scenario::Parse(text, "test.json", error);
}

TEST(Scenario, FullEntryGivesEveryField) {
  std::string error;
  const auto scenario = ParseText(kFull, error);
  ASSERT_TRUE(scenario) << error;
  EXPECT_DOUBLE_EQ(scenario->timeScale, 0.5);
  ASSERT_EQ(scenario->powerSources.size(), 2u);
  EXPECT_EQ(scenario->powerSources[0].capacity, 40);
  EXPECT_FALSE(scenario->powerSources[0].charging);
  EXPECT_EQ(scenario->powerSources[1].capacity, 100);
  EXPECT_TRUE(scenario->powerSources[1].charging);
  ASSERT_EQ(scenario->devices.size(), 2u);
  const ScenarioDevice& hub = scenario->devices[0];
  EXPECT_EQ(hub.kind, DeviceKind::Hub);
  EXPECT_EQ(hub.camera.productId, 0x088B);
  EXPECT_EQ(hub.camera.vendorId, ZOVA_VENDOR_ID);
  const ScenarioDevice& cam = scenario->devices[1];
  EXPECT_EQ(cam.kind, DeviceKind::Camera);
  EXPECT_EQ(cam.parent, "hub1");
  // A given location id beats the derived one. As the first child of the first root, this camera
  // would otherwise get 0x14110000.
  EXPECT_EQ(cam.locationId, 0x14200000u);
  const CameraState& s = cam.camera;
  EXPECT_EQ(s.vendorId, 0x1234);
  EXPECT_EQ(s.productId, 0x0882);
  EXPECT_EQ(s.bcdDevice, 0x0100);
  EXPECT_EQ(s.serial, "S1");
  EXPECT_EQ(s.productName, "Corso");
  EXPECT_EQ(s.video, (VideoVersion{2, 2, 100}));
  EXPECT_EQ(s.ble, (BleVersion{3, 7}));
  // The entry has a description but no eepromBytes, so these bytes come from the "eeprom" object.
  // Version 1.4 is split over two bytes, with the major number at the higher address.
  EXPECT_EQ(s.eeprom[0x10], 1);
  EXPECT_EQ(s.eeprom[0x0F], 4);
  EXPECT_EQ(s.eeprom[0x121], 0xAA);
  const CameraFaults& f = s.faults;
  EXPECT_EQ(f.rejectStart, (std::set<Channel>{Channel::Video, Channel::Ble}));
  EXPECT_EQ(f.finalize.at(Channel::Video).busyPolls, 3);
  EXPECT_EQ(f.finalize.at(Channel::Video).result, FinalizeResult::Never);
  // A finalize fault may give only one of its two fields: BLE names a result and no busyPolls,
  // which then counts as 0.
  EXPECT_EQ(f.finalize.at(Channel::Ble).busyPolls, 0);
  EXPECT_EQ(f.finalize.at(Channel::Ble).result, FinalizeResult::Fail);
  EXPECT_EQ(f.statusReadFailures, 2);
  // JSON object keys can only be texts, so addresses are taken in decimal as well as hex: "0x0005"
  // becomes 5 and "17" becomes 17. This is looser than a number given as a value, where a decimal
  // text is refused. Comparing whole maps also shows that no further entry slipped in.
  EXPECT_EQ(f.eepromWriteFailures, (std::map<std::uint16_t, int>{{5, 3}, {17, 1}}));
  EXPECT_EQ(f.eepromAddressFailures, (std::map<std::uint16_t, int>{{0xAB, 4}}));
  EXPECT_EQ(f.unplugAfterChunks, 9);
  EXPECT_EQ(f.replyLength, (std::map<std::string, std::uint16_t>{{"IXU_FIRMWARE_VERSION", 5}}));
  EXPECT_TRUE(f.rebootFails);
  EXPECT_TRUE(f.rebootKeepsFirmware);
  EXPECT_TRUE(f.staysAwayAfterReboot);
  EXPECT_EQ(f.missingUnits, std::set<CameraUnit>{CameraUnit::AitCustom});
}

TEST(Scenario, DefaultsOfAMinimalCamera) {
  std::string error;
  const auto scenario = ParseText(R"({"devices": [{"id": "cam"}]})", error);
  ASSERT_TRUE(scenario) << error;
  EXPECT_DOUBLE_EQ(scenario->timeScale, 1.0);
  EXPECT_TRUE(scenario->powerSources.empty());
  const ScenarioDevice& cam = scenario->devices.at(0);
  // The entry holds nothing but an id, the one field a camera cannot do without, so the values
  // checked here are the parser's defaults.
  EXPECT_EQ(cam.kind, DeviceKind::Camera);
  EXPECT_EQ(cam.camera.vendorId, ZOVA_VENDOR_ID);
  EXPECT_EQ(cam.camera.productId, 0x0881);
  EXPECT_FALSE(cam.parent);
  EXPECT_EQ(cam.locationId, 0x14100000u);
  EXPECT_FALSE(cam.camera.serial);
  EXPECT_FALSE(cam.camera.productName);
  EXPECT_EQ(cam.camera.eeprom.size(), 0x200u);
  EXPECT_EQ(cam.camera.eeprom[0], 0xAA);
  EXPECT_EQ(cam.camera.eeprom[1], 0x55);
  EXPECT_TRUE(cam.camera.faults.rejectStart.empty());
  EXPECT_EQ(cam.camera.faults.unplugAfterChunks, 0);

  // A document without "devices" is a valid, empty scenario and not a refusal.
  const auto empty = ParseText("{}", error);
  ASSERT_TRUE(empty) << error;
  EXPECT_TRUE(empty->devices.empty());
}

TEST(Scenario, NumbersAsJsonNumbersOrHexTexts) {
  struct Case {
    const char* value;
    std::optional<std::uint16_t> productId;
  };
  // 65535 is the top of the 16-bit range. Unchecked narrowing would turn 65536 into 0 and -1 into
  // 0xFFFF, so both must be refused rather than cut down. A text needs the 0x prefix, at least one
  // digit after it and nothing but hex digits to its end. The last text stands for 1, which would
  // fit, and is refused for the number of its digits.
  const std::vector<Case> cases = {
      {"2177", 0x0881},
      {R"("0x0881")", 0x0881},
      {R"("0X88b")", 0x088B},
      {"65535", 0xFFFF},
      {"65536", std::nullopt},
      {"-1", std::nullopt},
      {R"("2177")", std::nullopt},
      {R"("0x")", std::nullopt},
      {R"("0x08g1")", std::nullopt},
      {"8.5", std::nullopt},
      {"true", std::nullopt},
      {R"("0x00000000000000001")", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string error;
    const auto scenario = ParseText(
        std::string(R"({"devices": [{"id": "c", "productId": )") + c.value + "}]}", error);
    // Stopping here on a mismatch is what allows the branch below to dereference both optionals:
    // when scenario holds a value, c.productId does too.
    ASSERT_EQ(scenario.has_value(), c.productId.has_value()) << error;
    if (scenario) {
      EXPECT_EQ(scenario->devices[0].camera.productId, *c.productId);
    } else {
      EXPECT_NE(error.find("\"productId\""), std::string::npos) << error;
    }
  }
}

TEST(Scenario, RefusalsAreOneLineNamingTheFileAndTheFault) {
  struct Case {
    const char* text;
    const char* fault;  // part of the message
  };
  // Several cases sit one step past a limit: 101 for a capacity that ends at 100, 256 for a
  // version number held in one byte, 0x10000 for a 16-bit address. The decimal key "123456" is
  // over the same address limit. In the loop case a and b name each other as parent, so following
  // parents from either would never reach a root. Some texts span lines, which gives the one-line
  // check below something to catch.
  const std::vector<Case> cases = {
      {"{\"devices\": [\n{\"id\": \"cam\",}\n]}", "not valid JSON"},
      {"", "not valid JSON"},
      {"{} trailing", "not valid JSON"},
      {"[]", "must be a JSON object"},
      {R"({"devices": [{"id": "x", "kind": "printer", "productId": 1}]})",
       "unknown kind \"printer\""},
      {R"({"devices": [{"id": "cam", "parent": "hub9"}]})", "unknown parent \"hub9\""},
      {R"({"devices": [{"id": "d", "kind": "device", "productId": 1}, {"id": "cam", "parent": "d"}]})",
       "parent \"d\" is not a hub"},
      {R"({"devices": [{"id": "cam"}, {"id": "cam"}]})", "device \"cam\" is listed twice"},
      {R"({"devices": [{"kind": "camera"}]})", "no \"id\""},
      {R"({"devices": [{"id": ""}]})", "no \"id\""},
      {R"({"devices": [{"id": 7}]})", "no \"id\""},
      {R"({"devices": [{"id": "h", "kind": "hub"}]})", "\"productId\" is required"},
      {R"({"devices": [{"id": "a", "kind": "hub", "productId": 1, "parent": "b"},
                       {"id": "b", "kind": "hub", "productId": 2, "parent": "a"}]})",
       "loop"},
      {R"({"devices": {"id": "cam"}})", "\"devices\" must be a list"},
      {R"({"powerSources": [{"capacity": 101}]})", "\"capacity\""},
      {R"({"powerSources": [{"charging": "yes"}]})", "\"charging\""},
      {R"({"devices": [{"id": "c", "video": "2.2"}]})", "\"video\""},
      {R"({"devices": [{"id": "c", "video": "2.256.1"}]})", "\"video\""},
      {R"({"devices": [{"id": "c", "ble": "3"}]})", "\"ble\""},
      {R"({"devices": [{"id": "c", "eeprom": {"version": "1.256"}}]})", "eeprom \"version\""},
      {R"({"devices": [{"id": "c", "eeprom": {"brand": "acme"}}]})", "unknown eeprom brand"},
      {R"({"devices": [{"id": "c", "eepromBytes": "aa55"}]})", "at least 0x200 bytes"},
      {R"({"devices": [{"id": "c", "eepromBytes": "abc"}]})", "even number"},
      {R"({"devices": [{"id": "c", "faults": {"rejectStart": ["audio"]}}]})", "unknown channel"},
      {R"({"devices": [{"id": "c", "faults": {"finalize": {"video": {"result": "maybe"}}}}]})",
       "unknown result \"maybe\""},
      {R"({"devices": [{"id": "c", "faults": {"replyLength": {"IXU_NOTHING": 1}}}]})",
       "unknown control \"IXU_NOTHING\""},
      {R"({"devices": [{"id": "c", "faults": {"missingUnits": ["UVC_PU"]}}]})",
       "unknown extension unit \"UVC_PU\""},
      {R"({"devices": [{"id": "c", "faults": {"eepromWriteFailures": {"0x10000": 1}}}]})",
       "out of range"},
      {R"({"devices": [{"id": "c", "faults": {"eepromAddressFailures": {"123456": 1}}}]})",
       "the \"eepromAddressFailures\" address \"123456\" is out of range"},
      {R"({"devices": [{"id": "c", "faults": {"rebootFails": 1}}]})", "\"rebootFails\""},
      {R"({"devices": [{"id": "c", "faults": {"rebootKeepsFirmware": "yes"}}]})",
       "\"rebootKeepsFirmware\""},
      {R"({"devices": [{"id": "c", "faults": {"staysAwayAfterReboot": 0}}]})",
       "\"staysAwayAfterReboot\""},
      {R"({"devices": [{"id": "c", "faults": {"unplugAfterChunks": -2}}]})",
       "\"unplugAfterChunks\""},
      {R"({"devices": [{"id": "c", "faults": {"signalAt": {"control": "X", "request": 1}}}]})",
       "\"signalAt\": unknown control \"X\""},
      {R"({"devices": [{"id": "c", "faults": {"signalAt": {"control": "reboot"}}}]})",
       "\"signalAt\" needs a \"request\""},
      {R"({"devices": [{"id": "c", "faults": {"signalAt": {"control": "reboot", "request": 1,
          "signal": "SEGV"}}}]})",
       "unknown signal \"SEGV\""},
      {R"({"devices": [{"id": "c", "faults": {"signalAt": {"control": "reboot", "request": 1,
          "hold": ""}}}]})",
       "the hold needs a FIFO's path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(ParseText(c.text, error));
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" check; the fault itself may stand anywhere in the message.
    EXPECT_EQ(error.rfind("test.json: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.fault), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(Scenario, TimeScaleIsANumberFromZeroToAHundred) {
  // Both ends of the range are allowed. The JSON library keeps 100 and 100.0 as different number
  // types, and 1e2 is one more spelling of 100, so integers and floating-point numbers must both
  // be taken.
  for (const char* good : {"0", "0.001", "1", "100", "100.0", "1e2"}) {
    SCOPED_TRACE(good);
    std::string error;
    const auto scenario = ParseText(std::string(R"({"timeScale": )") + good + "}", error);
    ASSERT_TRUE(scenario) << error;
    EXPECT_DOUBLE_EQ(scenario->timeScale, std::stod(good));
  }
  // The message prints the parsed value, not the characters of the file: 1e6 comes back as
  // 1000000.0. Values of a wrong type are shown the same way, so "x" keeps its quotes.
  const struct {
    const char* value;
    const char* shown;  // as the message gives it back
  } refused[] = {
      {"-1", "-1"},       {"-0.001", "-0.001"}, {"100.5", "100.5"},
      {"101", "101"},     {"1e6", "1000000.0"}, {"6e10", "60000000000.0"},
      {"\"x\"", "\"x\""}, {"true", "true"},     {"null", "null"},
      {"[1]", "[1]"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.value);
    std::string error;
    EXPECT_FALSE(ParseText(std::string(R"({"timeScale": )") + c.value + "}", error));
    EXPECT_EQ(error, std::string("test.json: \"timeScale\" must be a number from 0 to 100, not ") +
                         c.shown);
  }
  // JSON has no NaN or infinity, and a number past a double is no number.
  for (const char* value : {"NaN", "Infinity", "-Infinity", "1e400"}) {
    SCOPED_TRACE(value);
    std::string error;
    EXPECT_FALSE(ParseText(std::string(R"({"timeScale": )") + value + "}", error));
    // These fail inside the JSON parser, before any range check, so the message is the syntax one
    // and not the one about 0 to 100.
    EXPECT_EQ(error.rfind("test.json: not valid JSON (", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// A scenario whose camera carries a "note" nested so that the whole text is `depth` deep.
std::string NestedTo(std::size_t depth) {
  // depth must be at least 3, since std::size_t is unsigned and the subtraction would wrap to a
  // huge count below that. For 64 the text gets 61 nested lists inside the 3 outer levels.
  const std::size_t inner = depth - 3;  // the document, "devices" and the entry
  return R"({"devices": [{"id": "cam", "note": )" + std::string(inner, '[') +
         std::string(inner, ']') + "}]}";
}

TEST(Scenario, NestingIsBoundedBeforeTheParserSeesTheText) {
  std::string error;
  EXPECT_TRUE(ParseText(NestedTo(kMaxScenarioNesting), error)) << error;
  EXPECT_FALSE(ParseText(NestedTo(kMaxScenarioNesting + 1), error));
  EXPECT_EQ(error, "test.json: nested more than 64 levels deep");
  // Deep enough to overflow the stack of a recursive parser, printer or copy: refused at once.
  EXPECT_FALSE(ParseText(NestedTo(100'000), error));
  EXPECT_EQ(error, "test.json: nested more than 64 levels deep");
  // Brackets in texts are no nesting.
  const std::string brackets = std::string(500, '[') + "\\\"" + std::string(500, '{');
  // In the JSON text the middle of this name is an escaped quote, so the name runs on through all
  // 1000 brackets. A scan that took that quote for the end would count the 500 braces after it and
  // refuse the text.
  EXPECT_TRUE(
      ParseText(R"({"devices": [{"id": "cam", "productName": ")" + brackets + "\"}]}", error))
      << error;
  // The plug hook's entries are held to the same bound.
  ScenarioDevice device;
  EXPECT_FALSE(Scenario::ParseDeviceText(
      R"({"id": "x", "note": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}",
      device, error));
  // A single entry belongs to no file, so this message has no label in front, unlike those from
  // Parse.
  EXPECT_EQ(error, "the device entry is nested more than 64 levels deep");
}

TEST(Scenario, SizeIsBoundedBeforeTheParserSeesTheText) {
  const std::string small = R"({"devices": [{"id": "cam"}]})";
  // Trailing spaces are legal JSON, so the padded text differs from the small one in size alone.
  // One more byte then crosses the limit of 16 * 1024 * 1024 = 16777216.
  std::string atLimit = small + std::string(kMaxScenarioBytes - small.size(), ' ');
  std::string error;
  EXPECT_TRUE(ParseText(atLimit, error)) << error;
  atLimit.push_back(' ');
  EXPECT_FALSE(ParseText(atLimit, error));
  EXPECT_EQ(error, "test.json: larger than the 16777216 bytes allowed");
  // The parser would stop at a NUL byte and take what came before it.
  EXPECT_FALSE(ParseText(std::string("{}\0{\"devices\": 7}", 17), error));
  // The length of 17 (2 braces, the NUL, 14 more characters) has to be given: a std::string made
  // from the bare literal would end at the NUL and hold only "{}", which is valid.
  EXPECT_EQ(error, "test.json: not valid JSON (a NUL byte at offset 2)");
}

TEST(Scenario, DerivedLocationsFollowTheParentChainAndPosition) {
  std::string error;
  const auto scenario = ParseText(R"({"devices": [
      {"id": "hubA", "kind": "hub", "productId": 1},
      {"id": "cam1", "parent": "hubA"},
      {"id": "root2", "kind": "device", "productId": 2},
      {"id": "hubB", "kind": "hub", "productId": 3, "parent": "hubA"},
      {"id": "cam2", "parent": "hubB"},
      {"id": "hubC", "kind": "hub", "productId": 4, "locationId": "0x14730000"},
      {"id": "cam3", "parent": "hubC"},
      {"id": "cam4", "parent": "late"},
      {"id": "late", "kind": "hub", "productId": 5}
    ]})",
                                  error);
  ASSERT_TRUE(scenario) << error;
  // Below 0x14 each level takes one hex digit, the device's place among its siblings counted from
  // 1. hubB is the second child of hubA, the first root: 0x14120000. hubC's given id is the base
  // for cam3, yet hubC still uses up the third root place, so "late" gets 4. cam4 stands before
  // its parent, so a parent's location must be worked out even when it comes later in the list.
  const std::map<std::string, std::uint32_t> expected = {
      {"hubA", 0x14100000}, {"cam1", 0x14110000}, {"root2", 0x14200000},
      {"hubB", 0x14120000}, {"cam2", 0x14121000}, {"hubC", 0x14730000},
      {"cam3", 0x14731000}, {"cam4", 0x14410000}, {"late", 0x14400000},
  };
  for (const auto& device : scenario->devices) {
    EXPECT_EQ(device.locationId, expected.at(device.id)) << device.id;
  }
  // Six levels fit in the nibbles; a seventh has no derived location.
  std::string chain = R"({"devices": [{"id": "h1", "kind": "hub", "productId": 1})";
  for (int level = 2; level <= 6; ++level) {
    chain += R"(, {"id": "h)" + std::to_string(level) + R"(", "kind": "hub", "productId": 1,
        "parent": "h)" +
             std::to_string(level - 1) + "\"}";
  }
  const auto six = ParseText(chain + "]}", error);
  ASSERT_TRUE(six) << error;
  // Each of the six hubs is the first at its level, so each adds a 1: 0x14 followed by six ones
  // fills all 32 bits. A device below h6 has no digit left and is refused over its "locationId".
  EXPECT_EQ(six->devices.back().locationId, 0x14111111u);
  EXPECT_FALSE(ParseText(chain + R"(, {"id": "cam", "parent": "h6"}]})", error));
  EXPECT_NE(error.find("\"locationId\""), std::string::npos) << error;
}

}  // namespace
}  // namespace zentrova::platform::virtualbus
