// The camera's descriptors and standard requests: what a host (the device layer or uvcvideo)
// needs to enumerate it, find its VideoControl interface and its extension units.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tests/platform/virtual/CameraRequests.h"

namespace zentrova::platform::virtualbus {
namespace {

using namespace cameratest;

// Checks the bytes a host sees while enumerating the simulated camera. One group of tests cuts the
// descriptor block into single descriptors with Parse and follows the references between them:
// interfaces, terminals, units and the endpoint. The other sends standard control requests and
// compares replies or stalls. Most tests use this identity, whose values differ from plain
// defaults so that they can be recognised in the output; its "Ü" exercises the conversion to
// UTF-16. The device descriptor takes the first 18 bytes of the block and the configuration
// follows it, which several tests rely on when they slice by offset.
const char* kCamera = R"({"id": "cam", "productId": "0x0881", "vendorId": "0x1234",
  "bcdDevice": "0x0207", "serial": "SN-42", "productName": "Corso Ü"})";

// The clean flag is Walk's verdict on the block. Tests that index into the list assert it first.
struct Parsed {
  std::vector<Descriptor> all;
  bool clean = false;
};

Parsed Parse(const VirtualCamera& camera) {
  Parsed parsed;
  parsed.all = Walk(camera.Descriptors(), parsed.clean);
  return parsed;
}

// Extension units by GUID text, with their descriptors.
std::map<std::string, Descriptor> UnitsByGuid(const std::vector<Descriptor>& all) {
  // Keyed by GUID, so a lookup does not depend on the order of the units. If a GUID occurred
  // twice, the later unit would replace the earlier one.
  std::map<std::string, Descriptor> units;
  for (const auto& d : all) {
    // 0x24 with subtype 6 is an extension unit only below a VideoControl interface; below a
    // streaming interface the same pair means an MJPEG format, which is 11 bytes long. The size
    // test keeps such short descriptors out and makes the GUID bytes readable.
    if (d.Type() == 0x24 && d.Subtype() == 0x06 && d.bytes.size() >= 24) units[GuidText(d)] = d;
  }
  return units;
}

TEST(VirtualCameraDescriptors, DeviceDescriptorCarriesTheScenarioIdentity) {
  auto camera = CameraFrom(kCamera);
  const auto parsed = Parse(*camera);
  ASSERT_TRUE(parsed.clean);
  ASSERT_FALSE(parsed.all.empty());
  // A host reads the device descriptor first, and here it also comes first in the block.
  const Descriptor& device = parsed.all[0];
  ASSERT_EQ(device.bytes.size(), 18u);
  EXPECT_EQ(device.Type(), 1);
  EXPECT_EQ(device.U16(2), 0x0200);  // bcdUSB
  EXPECT_EQ(device.bytes[4], 0xEF);  // IAD: miscellaneous / common class / IAD protocol
  EXPECT_EQ(device.bytes[5], 0x02);
  EXPECT_EQ(device.bytes[6], 0x01);
  // Vendor, product and release number come from the scenario's hex strings and are stored low
  // byte first.
  EXPECT_EQ(device.U16(8), 0x1234);
  EXPECT_EQ(device.U16(10), 0x0881);
  EXPECT_EQ(device.U16(12), 0x0207);
  // Only the presence of the three string indexes is checked here; the string test reads the texts
  // behind them.
  EXPECT_NE(device.bytes[14], 0);  // iManufacturer
  EXPECT_NE(device.bytes[15], 0);  // iProduct
  EXPECT_NE(device.bytes[16], 0);  // iSerialNumber
  EXPECT_EQ(device.bytes[17], 1);  // one configuration
}

TEST(VirtualCameraDescriptors, ConfigurationIsOneConsistentVideoFunction) {
  auto camera = CameraFrom(kCamera);
  const auto parsed = Parse(*camera);
  ASSERT_TRUE(parsed.clean);
  const auto& all = parsed.all;
  ASSERT_GE(all.size(), 2u);
  const Descriptor& configuration = all[1];
  EXPECT_EQ(configuration.Type(), 2);
  EXPECT_EQ(configuration.U16(2), camera->Descriptors().size() - 18) << "wTotalLength";
  EXPECT_EQ(configuration.bytes[4], 2);  // bNumInterfaces

  // Collect the interface structure and the class-specific VideoControl descriptors.
  std::vector<std::tuple<int, int, int>> interfaces;  // number, class, subclass
  std::size_t vcHeaderOffset = 0, vcHeaderTotal = 0, vcEnd = 0;
  std::set<std::uint8_t> entityIds;
  std::uint8_t outputTerminalSource = 0, outputTerminalId = 0;
  std::uint8_t streamingTerminalLink = 0, streamingEndpoint = 0;
  bool sawIad = false, sawFormat = false, sawFrame = false;
  int currentSubclass = -1;
  for (std::size_t i = 2; i < all.size(); ++i) {
    const Descriptor& d = all[i];
    if (d.Type() == 0x0B) {
      sawIad = true;
      EXPECT_EQ(d.bytes[2], 0);     // first interface
      EXPECT_EQ(d.bytes[3], 2);     // interface count
      EXPECT_EQ(d.bytes[4], 0x0E);  // video
      EXPECT_EQ(d.bytes[5], 0x03);  // interface collection
    } else if (d.Type() == 4) {
      interfaces.emplace_back(d.bytes[2], d.bytes[5], d.bytes[6]);
      currentSubclass = d.bytes[6];
      if (vcHeaderOffset != 0 && vcEnd == 0) vcEnd = d.offset;
    } else if (d.Type() == 0x24 && currentSubclass == 1) {
      switch (d.Subtype()) {
        case 0x01:
          vcHeaderOffset = d.offset;
          vcHeaderTotal = d.U16(5);
          EXPECT_EQ(d.U16(3), 0x0100);  // bcdUVC
          ASSERT_EQ(d.bytes[11], 1);    // one streaming interface
          EXPECT_EQ(d.bytes[12], 1);
          break;
        case 0x02:
          EXPECT_EQ(d.U16(4), 0x0201);  // camera terminal
          entityIds.insert(d.bytes[3]);
          break;
        case 0x06: {
          const std::uint8_t pins = d.bytes[21];
          ASSERT_EQ(pins, 1);
          EXPECT_TRUE(entityIds.count(d.bytes[22])) << "unit sources an entity declared before it";
          EXPECT_EQ(d.bytes[23], 3) << "bControlSize";
          EXPECT_EQ(d.bytes.size(), 24u + pins + d.bytes[23]);
          entityIds.insert(d.bytes[3]);
          break;
        }
        case 0x03:
          outputTerminalId = d.bytes[3];
          outputTerminalSource = d.bytes[7];
          EXPECT_EQ(d.U16(4), 0x0101);  // streaming terminal
          break;
        default: ADD_FAILURE() << "unexpected VideoControl subtype " << int(d.Subtype());
      }
    } else if (d.Type() == 0x24 && currentSubclass == 2) {
      if (d.Subtype() == 0x01) {
        streamingEndpoint = d.bytes[6];
        streamingTerminalLink = d.bytes[8];
      } else if (d.Subtype() == 0x04) {
        sawFormat = true;
        EXPECT_EQ(std::string(d.bytes.begin() + 5, d.bytes.begin() + 9), "YUY2");
      } else if (d.Subtype() == 0x05) {
        sawFrame = true;
        EXPECT_EQ(d.U16(5), 640);
        EXPECT_EQ(d.U16(7), 480);
      }
    } else if (d.Type() == 5) {
      EXPECT_EQ(d.bytes[2], streamingEndpoint) << "the endpoint the input header names";
      EXPECT_EQ(d.bytes[3] & 0x03, 0x02) << "bulk";
      EXPECT_EQ(d.U16(4), 512);
    }
  }
  EXPECT_TRUE(sawIad);
  const std::vector<std::tuple<int, int, int>> expected = {{0, 14, 1}, {1, 14, 2}};
  EXPECT_EQ(interfaces, expected);
  ASSERT_NE(vcHeaderOffset, 0u);
  EXPECT_EQ(vcEnd - vcHeaderOffset, vcHeaderTotal) << "VC header wTotalLength covers the units";
  EXPECT_TRUE(entityIds.count(outputTerminalSource));
  EXPECT_EQ(streamingTerminalLink, outputTerminalId);
  EXPECT_EQ(streamingEndpoint, 0x81);
  EXPECT_TRUE(sawFormat);
  EXPECT_TRUE(sawFrame);
}

TEST(VirtualCameraDescriptors, EachDistinctUnitOnceWithEveryUsedSelectorInItsControls) {
  auto camera = CameraFrom(kCamera);
  const auto parsed = Parse(*camera);
  const auto units = UnitsByGuid(parsed.all);
  struct Expected {
    std::uint8_t id;
    std::vector<int> selectors;
  };
  // Written out here, apart from the camera's own catalogue.
  const std::map<std::string, Expected> expected = {
      {"1f5d4ca9-de11-4487-840d-50933c8ec8d1", {4, {3, 4}}},
      {"69678ee4-410f-40db-a850-7420d7d8240e", {8, {1, 3, 12}}},
      {"23e49ed0-1178-4f31-ae52-d2fb8a8d3b48", {3, {3, 4, 5}}},
      {"ffe52d21-8030-4e2c-82d9-f587d00540bd", {6, {17}}},
  };
  // The count must match as well, so a unit that is not in the table fails even though the loop
  // below never looks it up.
  ASSERT_EQ(units.size(), expected.size());
  for (const auto& [guid, want] : expected) {
    SCOPED_TRACE(guid);
    const auto unit = units.find(guid);
    // Must stop the test on a miss, because the iterator is dereferenced next.
    ASSERT_NE(unit, units.end());
    const Descriptor& d = unit->second;
    EXPECT_EQ(d.bytes[3], want.id);
    EXPECT_EQ(d.bytes[20], want.selectors.size()) << "bNumControls";
    std::vector<int> set;
    // Selector n is bit n - 1 of the 24-bit map. Selectors 1, 3 and 12 are bits 0, 2 and 11, so
    // the bytes are 0x05, 0x08, 0x00; selector 17 is bit 16, the lowest bit of the third byte.
    // Comparing the full list also catches bits that should be clear.
    for (int bit = 0; bit < 24; ++bit) {
      if (d.bytes[24 + bit / 8] & (1 << (bit % 8))) set.push_back(bit + 1);
    }
    EXPECT_EQ(set, want.selectors);
  }
}

TEST(VirtualCameraDescriptors, MissingUnitsAreLeftOutAndRefuseRequests) {
  struct Case {
    std::string missing;  // JSON list
    std::set<std::string> absent;
  };
  // AIT_CUSTOM and VID_CAP_EXTENSION_UNIT remove the same unit, so either name can be used. The
  // last row takes away all four.
  const std::vector<Case> cases = {
      {R"(["AIT_CUSTOM"])", {"23e49ed0-1178-4f31-ae52-d2fb8a8d3b48"}},
      {R"(["VID_CAP_EXTENSION_UNIT"])", {"23e49ed0-1178-4f31-ae52-d2fb8a8d3b48"}},
      {R"(["ZENTROVA_DEVICE_INFO", "PERIPHERAL_CONTROL"])",
       {"69678ee4-410f-40db-a850-7420d7d8240e", "ffe52d21-8030-4e2c-82d9-f587d00540bd"}},
      {R"(["ZENTROVA_TEST_DEBUG", "ZENTROVA_DEVICE_INFO", "AIT_CUSTOM", "PERIPHERAL_CONTROL"])",
       {"1f5d4ca9-de11-4487-840d-50933c8ec8d1", "69678ee4-410f-40db-a850-7420d7d8240e",
        "23e49ed0-1178-4f31-ae52-d2fb8a8d3b48", "ffe52d21-8030-4e2c-82d9-f587d00540bd"}},
  };
  // One existing control for each unit, used to see whether the unit answers. GET_INFO also works
  // for the write-only control 17, which a GET_CUR could not tell from a missing one.
  const std::map<std::string, std::pair<std::uint8_t, std::uint8_t>> readable = {
      {"1f5d4ca9-de11-4487-840d-50933c8ec8d1", {kTestDebug, 4}},
      {"69678ee4-410f-40db-a850-7420d7d8240e", {kDeviceInfo, 1}},
      {"23e49ed0-1178-4f31-ae52-d2fb8a8d3b48", {kAit, 5}},
      {"ffe52d21-8030-4e2c-82d9-f587d00540bd", {kPeripheral, 17}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    auto camera = CameraFrom(R"({"id": "cam", "faults": {"missingUnits": )" + c.missing + "}}");
    const auto parsed = Parse(*camera);
    ASSERT_TRUE(parsed.clean);
    const auto units = UnitsByGuid(parsed.all);
    EXPECT_EQ(units.size(), 4 - c.absent.size());
    for (const auto& [guid, unit] : readable) {
      // Comparing two conditions checks both directions at once: a unit named as missing must be
      // gone, and the others must still be there. The request below is held to the same rule, so
      // descriptors and behaviour cannot drift apart.
      EXPECT_EQ(units.count(guid) == 0, c.absent.count(guid) == 1) << guid;
      const auto info = Get(*camera, kGetInfo, unit.first, unit.second, 1);
      EXPECT_EQ(info.result == usbresult::kPipeStalled, c.absent.count(guid) == 1) << guid;
    }
    // The chain still ends in the output terminal and the header still covers it.
    bool sawOutput = false;
    for (const auto& d : parsed.all) {
      if (d.Type() == 0x24 && d.Subtype() == 0x03 && d.bytes.size() == 9) sawOutput = true;
    }
    // Removing units from the middle of the chain must not take the output terminal with them,
    // even when no unit is left.
    EXPECT_TRUE(sawOutput);
  }
}

TEST(VirtualCameraDescriptors, GetDescriptorAnswersAnyLengthTruncated) {
  auto camera = CameraFrom(kCamera);
  const auto all = camera->Descriptors();
  // Splits the block at byte 18 to get the full replies that the truncated ones are compared with.
  const std::vector<std::uint8_t> device(all.begin(), all.begin() + 18);
  const std::vector<std::uint8_t> configuration(all.begin() + 18, all.end());
  struct Case {
    std::uint16_t wValue, wLength;
    std::vector<std::uint8_t> whole;
  };
  // The high byte of wValue is the descriptor type and the low byte its index. The lengths include
  // the short first reads a host makes (8 bytes of the device, 9 of the configuration) and sizes
  // beyond the end, where the reply stops at the last real byte.
  const std::vector<Case> cases = {
      {0x0100, 18, device},
      {0x0100, 8, device},
      {0x0100, 64, device},
      {0x0200, 4, configuration},
      {0x0200, 9, configuration},
      {0x0200, 10, configuration},
      {0x0200, 0xFFFF, configuration},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.wValue << " len " << std::dec << c.wLength);
    const auto reply = Send(*camera, {0x80, 6, c.wValue, 0, c.wLength});
    ASSERT_EQ(reply.result, usbresult::kSuccess);
    // wLength is an upper limit: asking for 64 bytes of the device descriptor returns 18, and
    // asking for 8 returns the first 8.
    const std::size_t n = std::min<std::size_t>(c.wLength, c.whole.size());
    EXPECT_EQ(reply.bytes, std::vector<std::uint8_t>(c.whole.begin(), c.whole.begin() + n));
  }
}

TEST(VirtualCameraDescriptors, StringDescriptorsAreUtf16WithAnEnglishLangIdTable) {
  auto camera = CameraFrom(kCamera);
  const auto all = camera->Descriptors();
  // Fetches one string in US English (0x0409) and checks its header before decoding. The first
  // byte must equal the number of bytes received, which holds only while the whole string fits
  // into the 255 requested.
  auto text = [&](std::uint8_t index) {
    const auto reply =
        Send(*camera, {0x80, 6, static_cast<std::uint16_t>(0x0300 | index), 0x0409, 255});
    EXPECT_EQ(reply.result, usbresult::kSuccess);
    std::u16string s;
    EXPECT_GE(reply.bytes.size(), 2u);
    EXPECT_EQ(reply.bytes[0], reply.bytes.size());
    EXPECT_EQ(reply.bytes[1], 3);
    // Characters are 16-bit units, low byte first, after the two header bytes. Stopping at i + 1
    // avoids reading past an odd-sized reply.
    for (std::size_t i = 2; i + 1 < reply.bytes.size(); i += 2) {
      s.push_back(static_cast<char16_t>(reply.bytes[i] | reply.bytes[i + 1] << 8));
    }
    return s;
  };
  // String index 0 is special: it returns the list of language ids, here only 0x0409, low byte
  // first.
  const auto langIds = Send(*camera, {0x80, 6, 0x0300, 0, 255});
  EXPECT_EQ(langIds.bytes, (std::vector<std::uint8_t>{4, 3, 0x09, 0x04}));
  // "Ü" takes two bytes in the UTF-8 scenario but must arrive as the single unit U+00DC.
  EXPECT_EQ(text(all[15]), u"Corso \u00DC");
  EXPECT_EQ(text(all[16]), u"SN-42");
  EXPECT_EQ(text(all[14]), u"Zentrova");
  // A 2-byte read (hosts ask for the length first) gets bLength of the whole string.
  const auto head =
      Send(*camera, {0x80, 6, static_cast<std::uint16_t>(0x0300 | all[16]), 0x0409, 2});
  // "SN-42" has five characters, so the full length is 2 + 5 * 2 = 12, though only two bytes are
  // returned.
  EXPECT_EQ(head.bytes, (std::vector<std::uint8_t>{12, 3}));
  // No string has index 9. An unknown index must stall and not return an empty string.
  EXPECT_EQ(Send(*camera, {0x80, 6, 0x0309, 0x0409, 255}).result, usbresult::kPipeStalled);
}

TEST(VirtualCameraDescriptors, AbsentSerialAndNameHaveNoStringIndex) {
  auto camera = CameraFrom(R"({"id": "cam"})");
  const auto all = camera->Descriptors();
  // Index 0 in a descriptor means that there is no string, so a host does not try to read one.
  EXPECT_EQ(all[15], 0);
  EXPECT_EQ(all[16], 0);
  // The scenario gives no ids, so these are the defaults. The product id is the same one kCamera
  // states explicitly.
  EXPECT_EQ(all[8] | all[9] << 8, ZOVA_VENDOR_ID);
  EXPECT_EQ(all[10] | all[11] << 8, 0x0881);
}

TEST(VirtualCameraStandardRequests, AnswerOrStallAsChapterNineSays) {
  struct Case {
    const char* name;
    ControlSetup setup;
    std::uint32_t result;
    std::vector<std::uint8_t> bytes;  // for device-to-host requests
  };
  // The rows form one sequence on one camera, so their order matters. Selecting alternate 0 stalls
  // before the configure row and succeeds after it, and the endpoint status reads 1 only between
  // the halt and clear rows. Moving a row can change the result another one should expect.
  const std::vector<Case> steps = {
      {"unconfigured", {0x80, 8, 0, 0, 1}, usbresult::kSuccess, {0}},
      {"set interface before configuration", {0x01, 11, 0, 1, 0}, usbresult::kPipeStalled, {}},
      {"configuration 2 does not exist", {0x00, 9, 2, 0, 0}, usbresult::kPipeStalled, {}},
      {"configure", {0x00, 9, 1, 0, 0}, usbresult::kSuccess, {}},
      {"configured", {0x80, 8, 0, 0, 1}, usbresult::kSuccess, {1}},
      {"device status", {0x80, 0, 0, 0, 2}, usbresult::kSuccess, {0, 0}},
      {"interface status", {0x81, 0, 0, 1, 2}, usbresult::kSuccess, {0, 0}},
      {"status of a missing interface", {0x81, 0, 0, 7, 2}, usbresult::kPipeStalled, {}},
      {"halt the streaming endpoint", {0x02, 3, 0, 0x81, 0}, usbresult::kSuccess, {}},
      {"endpoint halted", {0x82, 0, 0, 0x81, 2}, usbresult::kSuccess, {1, 0}},
      {"clear the halt", {0x02, 1, 0, 0x81, 0}, usbresult::kSuccess, {}},
      {"endpoint running", {0x82, 0, 0, 0x81, 2}, usbresult::kSuccess, {0, 0}},
      {"no such endpoint", {0x82, 0, 0, 0x83, 2}, usbresult::kPipeStalled, {}},
      {"streaming alternate 0", {0x01, 11, 0, 1, 0}, usbresult::kSuccess, {}},
      {"no alternate 1", {0x01, 11, 1, 1, 0}, usbresult::kPipeStalled, {}},
      {"current alternate", {0x81, 10, 0, 1, 1}, usbresult::kSuccess, {0}},
      {"remote wakeup", {0x00, 3, 1, 0, 0}, usbresult::kSuccess, {}},
      {"device qualifier", {0x80, 6, 0x0600, 0, 10}, usbresult::kPipeStalled, {}},
      {"other speed configuration", {0x80, 6, 0x0700, 0, 9}, usbresult::kPipeStalled, {}},
      {"second configuration descriptor", {0x80, 6, 0x0201, 0, 9}, usbresult::kPipeStalled, {}},
      {"interface-directed descriptor", {0x81, 6, 0x2200, 0, 64}, usbresult::kPipeStalled, {}},
      {"set descriptor", {0x00, 7, 0x0100, 0, 0}, usbresult::kPipeStalled, {}},
      {"vendor request", {0xC0, 0x01, 0, 0, 4}, usbresult::kPipeStalled, {}},
  };
  // Built once, outside the loop, so that configuration and halt state carry over from row to row.
  auto camera = CameraFrom(kCamera);
  for (const Case& c : steps) {
    SCOPED_TRACE(c.name);
    const auto reply = Send(*camera, c.setup);
    EXPECT_EQ(reply.result, c.result);
    // Bit 7 of the request type means that data flows to the host. Only successful requests of
    // that kind have reply bytes worth comparing.
    if (c.result == usbresult::kSuccess && (c.setup.bmRequestType & 0x80)) {
      EXPECT_EQ(reply.bytes, c.bytes);
    }
  }
}

// Calls HandleControl directly, so that a null data pointer can be passed.
TEST(VirtualCameraStandardRequests, DataPointerMissingForALengthIsABadArgument) {
  auto camera = CameraFrom(kCamera);
  // Starts at a nonzero value to prove that the failing call resets the count itself.
  std::uint16_t transferred = 7;
  EXPECT_EQ(camera->HandleControl({0x80, 6, 0x0100, 0, 18}, nullptr, transferred),
            usbresult::kBadArgument);
  EXPECT_EQ(transferred, 0);
  // With wLength 0 there is no data stage, so the same null pointer is accepted.
  EXPECT_EQ(camera->HandleControl({0x00, 9, 1, 0, 0}, nullptr, transferred), usbresult::kSuccess);
}

}  // namespace
}  // namespace zentrova::platform::virtualbus
