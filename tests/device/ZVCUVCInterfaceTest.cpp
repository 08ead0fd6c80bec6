/*
 * Runs camera lookup, descriptor parsing and class-specific requests of ZVCUVCInterface against a
 * fake USB host. The fixture installs a FakeUsbHost through ScopedHost, tests add FakeDevice
 * objects made of device info plus descriptor bytes, and the static factories find them through
 * the installed host. The shared FakeDevice works both ways: its result fields and classRequest
 * callback steer a call, and its opens, requests and sentData show afterwards what reached it.
 * Building an interface already logs descriptor reads, so tests that check the whole request log
 * clear it first. Devices are looked up in the order they were added, which several tests rely on.
 */
#include "device/ZVCUVCInterface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "device/CameraPin.h"
#include "device/UsbId.h"
#include "tests/device/DescriptorBytes.h"
#include "tests/platform/support/FakeUsbHost.h"
#include "tests/platform/support/ScopedHost.h"

namespace zentrova::uvc {
namespace {

using platform::usbresult::kPipeStalled;
using testing::Bytes;
using testing::ConfigBuilder;
using testing::DeviceDescriptor;
using namespace platform::testing;

// Goes into the enumerated device info and the device descriptor alike, and is the id the
// factories are asked to find.
constexpr std::uint16_t kCamera = 0x0881;
// The GUIDs are written as the parser reports them, in lower-case hex with dashes, so they can be
// compared with guidText directly. kTestDebug does not occur in TypicalConfiguration and therefore
// serves there as the GUID that must not be found.
constexpr const char* kDeviceInfo = "69678ee4-410f-40db-a850-7420d7d8240e";
constexpr const char* kAitCustom = "23e49ed0-1178-4f31-ae52-d2fb8a8d3b48";
constexpr const char* kTestDebug = "1f5d4ca9-de11-4487-840d-50933c8ec8d1";

// Ancestors are listed nearest first. An empty list means a camera with nothing above it, while a
// std::nullopt element is an ancestor that exists but reports no product id; the parent rule
// treats the two differently.
platform::UsbDeviceInfo CameraAt(std::vector<std::optional<std::uint16_t>> ancestors,
                                 std::string serial = "SN1") {
  platform::UsbDeviceInfo info;
  info.vendorId = util::kMakerVendorId;
  info.productId = kCamera;
  info.serialNumber = std::move(serial);
  info.productName = "Corso";
  for (const auto& product : ancestors) info.ancestors.push_back(platform::UsbAncestor{product});
  return info;
}

// Two extension units sit on video control interface 0 and are followed by streaming interface 1.
// Their ids (8, then 4) are not in ascending order and their bitmaps differ in size (2 and 3
// bytes), so a test can tell descriptor order from sorting and one entry from the other. The
// second unit states 24 controls with only six bits set, which keeps the count independent of the
// bitmap.
Bytes TypicalConfiguration() {
  return ConfigBuilder()
      .Association()
      .Interface(0, 14, 1)
      .VideoControlHeader()
      .InputTerminal(1)
      .ExtensionUnit(8, kDeviceInfo, 12, {1}, {0xFF, 0x0F})
      .ExtensionUnit(4, kAitCustom, 24, {8}, {0x3F, 0x00, 0x00})
      .Endpoint()
      .Interface(1, 14, 2)
      .Raw({14, 0x24, 1, 1, 0, 0, 0x81, 0, 0, 0, 0, 0, 0, 0})
      .Build();
}

class ZVCUVCInterfaceTest : public ::testing::Test {
 protected:
  // The device descriptor carries the camera's ids whatever the info says, so devices with other
  // ids have to be added through host_ directly. The returned pointer refers to the device the
  // host uses, which lets a test change its behaviour after adding it.
  std::shared_ptr<FakeDevice> AddCamera(platform::UsbDeviceInfo info, Bytes configuration) {
    return host_->Add(std::move(info), DeviceDescriptor(util::kMakerVendorId, kCamera, 0x0100),
                      {std::move(configuration)});
  }
  // Processes a directly attached camera with this configuration.
  std::unique_ptr<ZVCUVCInterface> Process(Bytes configuration) {
    // Kept in the fixture so that the test can inspect the log or change the device's answers
    // after the interface exists.
    device_ = AddCamera(CameraAt({}), std::move(configuration));
    std::string serial, name;
    return ZVCUVCInterface::CreateUVCInterface(util::kMakerVendorId, kCamera, serial, name);
  }

  // Must be declared before scoped_, whose initializer uses it. Members are destroyed in reverse
  // order, so the scope ends while the fixture still holds the host.
  std::shared_ptr<FakeUsbHost> host_ = std::make_shared<FakeUsbHost>();
  ScopedHost scoped_{host_};
  std::shared_ptr<FakeDevice> device_;
};

// ---- the parent rule -------------------------------------------------------------------------

struct ParentCase {
  const char* name;
  std::vector<std::optional<std::uint16_t>> ancestors;  // nearest first
  std::vector<std::uint16_t> parents;
  bool opened;
};

// With four entries the list excludes: a camera is refused when one of the three hubs is found
// among its ancestors and accepted otherwise.
const std::vector<std::uint16_t> kTaskParents = {0x088B, 0x088D, 0x088C, 0xFFFF};
// With three entries the rule turns round: the camera is accepted only when one of these hubs is
// found above it.
const std::vector<std::uint16_t> kThreeHubs = {0x088B, 0x088D, 0x088C};

class ParentRule : public ZVCUVCInterfaceTest, public ::testing::WithParamInterface<ParentCase> {};

// Each case runs on a fresh fixture, so the open count belongs to this single lookup. An accepted
// camera is opened exactly once, which means the factory may not open it to probe it and then open
// it again.
TEST_P(ParentRule, DecidesWhetherTheCameraIsOpened) {
  const ParentCase& c = GetParam();
  auto camera = AddCamera(CameraAt(c.ancestors), TypicalConfiguration());
  std::string serial, name;
  auto uvc = ZVCUVCInterface::CreateUVCInterfaceWithParent(util::kMakerVendorId, kCamera, c.parents,
                                                           serial, name);
  EXPECT_EQ(uvc != nullptr, c.opened);
  // A rejected camera is not even opened.
  EXPECT_EQ(camera->opens, c.opened ? 1 : 0);
}

// The whole ancestor chain is searched, not just the nearest hub: for {0x1234, 0x088D, 0x0002} the
// first id does not match, the second does, and the camera is refused. A cut chain counts as "no
// hub found", which accepts the camera with four entries and refuses it with three. Lists of zero,
// one, two or five entries are refused whatever the topology, even when the single entry matches
// the parent. The names become part of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Topologies, ParentRule,
    ::testing::Values(ParentCase{"DirectlyAttached", {0x0002}, kTaskParents, true},
                      ParentCase{"NoAncestors", {}, kTaskParents, true},
                      ParentCase{"BelowTableHub", {0x088B, 0x0002}, kTaskParents, false},
                      ParentCase{"BelowTvHubDeeper", {0x1234, 0x088D, 0x0002}, kTaskParents, false},
                      ParentCase{"BelowSplitter", {0x088C}, kTaskParents, false},
                      ParentCase{"BelowOtherHub", {0x0610, 0x0002}, kTaskParents, true},
                      // An ancestor without a product id ends the search before the excluded hub.
                      ParentCase{"ChainCutBeforeHub", {std::nullopt, 0x088B}, kTaskParents, true},
                      ParentCase{"ThreeEntriesBelowHub", {0x5555, 0x088C}, kThreeHubs, true},
                      ParentCase{"ThreeEntriesDirect", {0x0002}, kThreeHubs, false},
                      ParentCase{"ThreeEntriesChainCut", {std::nullopt, 0x088C}, kThreeHubs, false},
                      ParentCase{"EmptyList", {}, {}, false},
                      ParentCase{"OneEntry", {0x088B}, {0x088B}, false},
                      ParentCase{"TwoEntries", {}, {0x088B, 0xFFFF}, false},
                      ParentCase{
                          "FiveEntries", {}, {0x088B, 0x088D, 0x088C, 0xFFFF, 0xFFFE}, false}),
    [](const auto& test) { return std::string(test.param.name); });

// The adding order is the point here: the first camera fails the parent rule, the second fails to
// open, the third is taken, and the fourth would also do but comes too late.
TEST_F(ZVCUVCInterfaceTest, TakesTheFirstAcceptedCameraAndItsTexts) {
  AddCamera(CameraAt({0x088B}, "BEHIND-HUB"), TypicalConfiguration());
  auto unopenable = AddCamera(CameraAt({}, "BROKEN"), TypicalConfiguration());
  // A failed open must make the lookup go on to the next candidate instead of ending it with null.
  unopenable->openResult = platform::usbresult::kNotPermitted;
  platform::UsbDeviceInfo direct = CameraAt({}, "DIRECT");
  direct.productName.reset();
  AddCamera(direct, TypicalConfiguration());
  host_->Add(CameraAt({}, "LATER"), DeviceDescriptor(util::kMakerVendorId, kCamera, 0x0100),
             {TypicalConfiguration()});

  // The stale contents show that both texts are overwritten, including the name for which the
  // device has no value.
  std::string serial = "stale", name = "stale";
  auto uvc = ZVCUVCInterface::CreateUVCInterfaceWithParent(util::kMakerVendorId, kCamera,
                                                           kTaskParents, serial, name);
  ASSERT_NE(uvc, nullptr);
  EXPECT_EQ(serial, "DIRECT");
  EXPECT_EQ(name, "");  // an absent property leaves the text empty
}

TEST_F(ZVCUVCInterfaceTest, DevicesWithoutVideoControlAreNeitherTakenNorCounted) {
  // The maker's device with the camera's ids, but only a vendor-specific interface.
  auto loader = AddCamera(CameraAt({}, "LOADER"), ConfigBuilder().Interface(0, 0xFF, 0).Build());
  AddCamera(CameraAt({0x088B}, "BEHIND-HUB"), TypicalConfiguration());
  auto first = AddCamera(CameraAt({}, "FIRST"), TypicalConfiguration());
  auto second = AddCamera(CameraAt({}, "SECOND"), TypicalConfiguration());

  // Starts out empty; the first lookup fills it, and the second call gets the same object so that
  // it can recognise the camera.
  CameraPin pin;
  std::string serial, name;
  std::size_t cameras = 0;
  auto uvc = ZVCUVCInterface::CreatePinnedUVCInterface(util::kMakerVendorId, kCamera, kTaskParents,
                                                       pin, serial, name, cameras);
  ASSERT_NE(uvc, nullptr);
  EXPECT_FALSE(uvc->IsUnusable());
  EXPECT_EQ(serial, "FIRST");
  EXPECT_EQ(cameras, 2u);  // the loader and the camera below the hub do not count
  // The loader is passed over without being opened, so the missing video control interface has to
  // be noticed before that step. The second camera is counted but not opened either.
  EXPECT_EQ(loader->opens, 0);
  EXPECT_EQ(second->opens, 0);

  // The pin holds: the next lookup takes the same camera, not another one.
  first->info.instanceId = "first-again";  // a new attachment at the same place
  // The changed instance id must not send this lookup to SECOND, which would be just as acceptable
  // by ids and parent rule; its open count has to stay at 0.
  uvc = ZVCUVCInterface::CreatePinnedUVCInterface(util::kMakerVendorId, kCamera, kTaskParents, pin,
                                                  serial, name, cameras);
  ASSERT_NE(uvc, nullptr);
  EXPECT_EQ(serial, "FIRST");
  EXPECT_EQ(second->opens, 0);
}

// Each device matches one of the two ids only: the first has the right vendor with another
// product, the second the right product with another vendor. Both factories must compare both ids
// and return null when nothing matches.
TEST_F(ZVCUVCInterfaceTest, OtherIdsAreNotMatched) {
  platform::UsbDeviceInfo hub = CameraAt({});
  hub.productId = 0x088B;
  host_->Add(hub, DeviceDescriptor(util::kMakerVendorId, 0x088B, 0x0100), {TypicalConfiguration()});
  platform::UsbDeviceInfo foreign = CameraAt({});
  foreign.vendorId = 0x046D;
  host_->Add(foreign, DeviceDescriptor(0x046D, kCamera, 0x0100), {TypicalConfiguration()});

  std::string serial, name;
  EXPECT_EQ(ZVCUVCInterface::CreateUVCInterface(util::kMakerVendorId, kCamera, serial, name),
            nullptr);
  EXPECT_EQ(ZVCUVCInterface::CreateUVCInterfaceWithParent(util::kMakerVendorId, kCamera,
                                                          kTaskParents, serial, name),
            nullptr);
}

TEST_F(ZVCUVCInterfaceTest, TextsPassThroughA200ByteBuffer) {
  // 198 ASCII bytes then a two-byte character: 200 bytes do not fit with the terminator, and the
  // character is not split.
  const std::string longSerial = std::string(198, 'S') + "\xC3\xA9";
  AddCamera(CameraAt({}, longSerial), TypicalConfiguration());
  std::string serial, name;
  ASSERT_NE(ZVCUVCInterface::CreateUVCInterface(util::kMakerVendorId, kCamera, serial, name),
            nullptr);
  // A 200-byte buffer leaves 199 bytes for text, so a plain byte cut would keep 198 letters plus a
  // lone 0xC3, which is invalid UTF-8. The text has to end at the last whole character instead.
  EXPECT_EQ(serial, std::string(198, 'S'));
  EXPECT_EQ(name, "Corso");
}

// ---- the descriptor walk --------------------------------------------------------------------

TEST_F(ZVCUVCInterfaceTest, RecordsEveryExtensionUnitOfTheVideoControlInterface) {
  auto uvc = Process(TypicalConfiguration());
  ASSERT_NE(uvc, nullptr);
  ASSERT_FALSE(uvc->IsUnusable());
  EXPECT_EQ(uvc->VendorId(), util::kMakerVendorId);
  EXPECT_EQ(uvc->ProductId(), kCamera);
  EXPECT_EQ(uvc->ReleaseNumber(), 0x0100);

  // Entry i of every array in the table describes the same unit, and entries follow the order of
  // the descriptors, so unit 8 comes before unit 4.
  const ExtensionUnitTable table = uvc->getExtensionUnitInfo();
  ASSERT_EQ(table.count, 2);
  EXPECT_STREQ(table.guidText[0], kDeviceInfo);
  EXPECT_STREQ(table.guidText[1], kAitCustom);
  // The raw bytes stand in the order in which the text is written: 69678ee4 gives 0x69, 0x67,
  // 0x8e, 0xe4. The first three fields are not byte-swapped as they would be in a little-endian
  // GUID structure.
  const std::uint8_t canonical[16] = {0x69, 0x67, 0x8e, 0xe4, 0x41, 0x0f, 0x40, 0xdb,
                                      0xa8, 0x50, 0x74, 0x20, 0xd7, 0xd8, 0x24, 0x0e};
  EXPECT_EQ(std::memcmp(table.guidBytes[0], canonical, 16), 0);
  EXPECT_EQ(table.unitId[0], 8);
  EXPECT_EQ(table.unitId[1], 4);
  EXPECT_EQ(table.numControls[0], 12);
  EXPECT_EQ(table.numControls[1], 24);
  // This is the number of bitmap bytes, not of controls: the 12 controls of the first unit take
  // two bytes.
  EXPECT_EQ(table.controlSize[0], 2);
  EXPECT_EQ(table.controlSize[1], 3);
  EXPECT_EQ(table.controls[0][0], 0xFF);
  EXPECT_EQ(table.controls[0][1], 0x0F);
  EXPECT_EQ(table.controls[1][0], 0x3F);

  // The lookup ignores letter case. Unknown and null GUIDs both give -1, a value that getData and
  // sendData refuse as a unit.
  EXPECT_EQ(uvc->GetUnitIDFromGUID("69678EE4-410F-40DB-A850-7420D7D8240E"), 8);
  EXPECT_EQ(uvc->GetUnitIDFromGUID(kAitCustom), 4);
  EXPECT_EQ(uvc->GetUnitIDFromGUID(kTestDebug), -1);
  EXPECT_EQ(uvc->GetUnitIDFromGUID(nullptr), -1);
}

// Duplicates are not merged. The lookup goes through the entries from the front, so unit 5 hides
// unit 9, which can then be reached only through the table.
TEST_F(ZVCUVCInterfaceTest, TwoUnitsWithOneGuidGiveTwoEntriesAndTheFirstWinsTheLookup) {
  auto uvc = Process(ConfigBuilder()
                         .Interface(0, 14, 1)
                         .ExtensionUnit(5, kAitCustom, 1, {}, {0x01})
                         .ExtensionUnit(9, kAitCustom, 1, {}, {0x01})
                         .Build());
  const ExtensionUnitTable table = uvc->getExtensionUnitInfo();
  ASSERT_EQ(table.count, 2);
  EXPECT_STREQ(table.guidText[0], table.guidText[1]);
  EXPECT_EQ(uvc->GetUnitIDFromGUID("23E49ED0-1178-4F31-AE52-D2FB8A8D3B48"), 5);
}

TEST_F(ZVCUVCInterfaceTest, InterfacesOfOtherClassesContributeNothing) {
  // An audio-class interface carrying a class-specific descriptor that looks like an extension
  // unit, before the video interfaces.
  auto uvc = Process(ConfigBuilder()
                         .Interface(0, 1, 1)
                         .ExtensionUnit(3, kTestDebug, 1, {}, {0x01})
                         .Interface(1, 1, 2)
                         .Interface(2, 14, 1)
                         .ExtensionUnit(6, kDeviceInfo, 1, {}, {0x01})
                         .Build());
  const ExtensionUnitTable table = uvc->getExtensionUnitInfo();
  ASSERT_EQ(table.count, 1);
  EXPECT_STREQ(table.guidText[0], kDeviceInfo);
  EXPECT_EQ(uvc->GetUnitIDFromGUID(kTestDebug), -1);

  // wIndex carries the first video interface's number, not 0.
  std::uint8_t value[2] = {};
  ASSERT_EQ(uvc->getData(0x81, value, 2, 1, 6), 0u);
  // Unit 6 goes into the high byte and interface 2 into the low byte, giving 0x0602. Interface 0
  // is the audio one here, so a fixed 0 would address the wrong interface.
  EXPECT_EQ(device_->requests.back().wIndex, (6 << 8) | 2);
}

TEST_F(ZVCUVCInterfaceTest, OnlyVideoControlDescriptorsOfTheExtensionSubtypeAreRecorded) {
  Bytes streamingUnit = ConfigBuilder().ExtensionUnit(7, kTestDebug, 1, {}, {0x01}).Build();
  // The builder puts the 9-byte configuration descriptor in front. Without it the bytes start at
  // the unit's own bLength, so they can be inserted with Raw and index 2 is the subtype.
  streamingUnit.erase(streamingUnit.begin(), streamingUnit.begin() + 9);
  Bytes processingUnit = streamingUnit;
  processingUnit[2] = 5;  // subtype 5 (processing unit) is not an extension unit
  auto uvc = Process(ConfigBuilder()
                         .Interface(0, 14, 1)
                         .Raw(processingUnit)
                         .Interface(1, 14, 2)  // streaming interface: same bytes, subclass 2
                         .Raw(streamingUnit)
                         .Build());
  EXPECT_EQ(uvc->getExtensionUnitInfo().count, 0);
}

// controlSize keeps the declared 14 although the entry stores fewer bytes, so it must not be used
// as the bound when indexing controls. The loop checks the first ten bytes, 0xA0 to 0xA9.
TEST_F(ZVCUVCInterfaceTest, ControlBitmapsLongerThanTheEntryAreCut) {
  Bytes bitmap(14);
  for (std::size_t i = 0; i < bitmap.size(); ++i) bitmap[i] = static_cast<std::uint8_t>(0xA0 + i);
  auto uvc = Process(ConfigBuilder()
                         .Interface(0, 14, 1)
                         .ExtensionUnit(2, kAitCustom, 3, {1, 2}, bitmap)
                         .ExtensionUnit(3, kDeviceInfo, 1, {}, {0x55})
                         .Build());
  const ExtensionUnitTable table = uvc->getExtensionUnitInfo();
  ASSERT_EQ(table.count, 2);
  EXPECT_EQ(table.controlSize[0], 14);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(table.controls[0][k], 0xA0 + k) << k;
  EXPECT_EQ(table.controls[1][0], 0x55);  // the neighbour entry is untouched
  EXPECT_EQ(table.controls[1][1], 0);
}

// Of 35 units the first 30 are kept. Index 29 holds the GUID starting with 0x1d and unit id 30,
// because ids start at i + 1; the next unit, 0x1e, is dropped and so cannot be looked up either.
TEST_F(ZVCUVCInterfaceTest, UnitsBeyondTheTableAreIgnored) {
  ConfigBuilder config;
  config.Interface(0, 14, 1);
  for (int i = 0; i < 35; ++i) {
    // Room for the 36 characters of a GUID text and the terminator.
    char text[37];
    std::snprintf(text, sizeof(text), "%08x-0000-0000-0000-000000000000", i);
    config.ExtensionUnit(static_cast<std::uint8_t>(i + 1), text, 1, {}, {0x01});
  }
  auto uvc = Process(config.Build());
  const ExtensionUnitTable table = uvc->getExtensionUnitInfo();
  ASSERT_EQ(table.count, ExtensionUnitTable::kMaxUnits);
  EXPECT_STREQ(table.guidText[29], "0000001d-0000-0000-0000-000000000000");
  EXPECT_EQ(table.unitId[29], 30);
  EXPECT_EQ(uvc->GetUnitIDFromGUID("0000001e-0000-0000-0000-000000000000"), -1);
}

struct MalformedCase {
  const char* name;
  Bytes configuration;
  int units;  // units recorded before the walk ended
};

Bytes WithTotalLength(Bytes configuration, std::uint16_t total) {
  // Bytes 2 and 3 of a configuration descriptor hold wTotalLength, low byte first: 4000 is 0x0FA0
  // and is stored as 0xA0, 0x0F.
  configuration[2] = static_cast<std::uint8_t>(total);
  configuration[3] = static_cast<std::uint8_t>(total >> 8);
  return configuration;
}

// An extension unit whose bLength is `length` although its pin count and bControlSize ask for
// more bytes.
Bytes TruncatedUnit(std::uint8_t pins, std::uint8_t controlSize, std::uint8_t length) {
  Bytes unit(length, 0);
  unit[0] = length;
  unit[1] = 0x24;
  unit[2] = 6;
  unit[3] = 9;
  // The pin count is at offset 21 and bControlSize follows the pin list, at 22 + pins. Each is
  // written only if it lies inside the shortened descriptor. With 200 pins and length 23,
  // bControlSize would be at 222 and is left out; with one pin and length 24 it is the last byte
  // and promises 40 bitmap bytes that do not follow.
  if (length > 21) unit[21] = pins;
  if (length > 22 + pins) unit[22 + pins] = controlSize;
  return unit;
}

// The good unit comes before the damaged tail, so a count of 1 shows both that it was kept and
// that nothing was recorded from the tail.
Bytes OneUnitThen(const Bytes& tail) {
  return ConfigBuilder()
      .Interface(0, 14, 1)
      .ExtensionUnit(8, kDeviceInfo, 1, {}, {0x01})
      .Raw(tail)
      .Build();
}

// A zero length would keep the walk on the same spot for ever, and a length of 1 has no room for
// the type byte. The descriptor claiming 60 bytes has only four, and an interface descriptor of
// four bytes ends before its class and subclass. For the total of 4000, the walk has to stop at
// the bytes actually received, not at the announced size.
const std::vector<MalformedCase> kMalformed = {
    {"ZeroLengthDescriptor", OneUnitThen({0, 0x24, 6, 9, 1, 2, 3}), 1},
    {"OneByteDescriptor", OneUnitThen({1}), 1},
    {"DescriptorPastTheEnd", OneUnitThen({60, 0x24, 6, 9}), 1},
    {"ShortInterfaceDescriptor", OneUnitThen({4, 4, 1, 0}), 1},
    {"ExtensionUnitShorterThanItsHeader", OneUnitThen(TruncatedUnit(0, 0, 21)), 1},
    {"ExtensionUnitShorterThanItsPins", OneUnitThen(TruncatedUnit(200, 0, 23)), 1},
    {"ExtensionUnitShorterThanItsBitmap", OneUnitThen(TruncatedUnit(1, 40, 24)), 1},
    {"TotalLengthBeyondWhatTheDeviceSends", WithTotalLength(OneUnitThen({}), 4000), 1},
    {"FirstLengthZero",
     [] {
       // This is the length of the configuration descriptor itself. With 0 there is no step to the
       // first interface, so even the good unit is not reached.
       Bytes config = OneUnitThen({});
       config[0] = 0;
       return config;
     }(),
     0},
    {"FirstLengthPastTheEnd",
     [] {
       Bytes config = OneUnitThen({});
       // A first step of 255 bytes leads beyond this short configuration, so the walk ends before
       // any interface.
       config[0] = 0xFF;
       return config;
     }(),
     0},
};

class MalformedConfiguration : public ZVCUVCInterfaceTest,
                               public ::testing::WithParamInterface<MalformedCase> {};

// Damaged descriptors are not an error for the caller: the interface is still returned and stays
// usable with the units found so far.
TEST_P(MalformedConfiguration, EndsTheWalkKeepingWhatWasRecorded) {
  auto uvc = Process(GetParam().configuration);
  ASSERT_NE(uvc, nullptr);
  EXPECT_FALSE(uvc->IsUnusable());
  EXPECT_EQ(uvc->getExtensionUnitInfo().count, GetParam().units);
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedConfiguration, ::testing::ValuesIn(kMalformed),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- descriptor reads -----------------------------------------------------------------------

std::vector<std::pair<std::uint16_t, std::uint16_t>> DescriptorReads(const FakeDevice& device) {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> reads;
  for (const auto& setup : device.requests) {
    // Selects standard GET_DESCRIPTOR reads from the device. The wIndex test leaves out string
    // reads that carry a language id. In wValue the high byte is the descriptor type and the low
    // byte the index, so 0x0201 is the second configuration.
    if (setup.bmRequestType == 0x80 && setup.bRequest == 6 && setup.wIndex == 0)
      reads.emplace_back(setup.wValue, setup.wLength);
  }
  return reads;
}

using ::testing::ElementsAre;
using ::testing::Pair;

TEST_F(ZVCUVCInterfaceTest, ReadsTheDeviceThenEachConfigurationHeaderThenTheWhole) {
  const Bytes first = TypicalConfiguration();
  const Bytes second =
      ConfigBuilder().Interface(0, 14, 1).ExtensionUnit(2, kTestDebug, 1, {}, {0x01}).Build();
  device_ = host_->Add(CameraAt({}), DeviceDescriptor(util::kMakerVendorId, kCamera, 0x0100, 2),
                       {first, second});
  std::string serial, name;
  auto uvc = ZVCUVCInterface::CreateUVCInterface(util::kMakerVendorId, kCamera, serial, name);
  // Four bytes are just enough to reach wTotalLength, which then sets the length of the full read.
  // The configuration count comes from the device descriptor, so that one must be read first.
  EXPECT_THAT(DescriptorReads(*device_),
              ElementsAre(Pair(0x0100, 18), Pair(0x0200, 4), Pair(0x0200, first.size()),
                          Pair(0x0201, 4), Pair(0x0201, second.size())));
  // All configurations feed one table: two units from the first and one from the second.
  EXPECT_EQ(uvc->getExtensionUnitInfo().count, 3);
}

TEST_F(ZVCUVCInterfaceTest, HeaderReadFallsBackToTenBytesThenToNothing) {
  const Bytes first = TypicalConfiguration();
  const Bytes second =
      ConfigBuilder().Interface(0, 14, 1).ExtensionUnit(2, kTestDebug, 1, {}, {0x01}).Build();
  const Bytes third =
      ConfigBuilder().Interface(0, 14, 1).ExtensionUnit(3, kAitCustom, 1, {}, {0x01}).Build();
  device_ = host_->Add(CameraAt({}), DeviceDescriptor(util::kMakerVendorId, kCamera, 0x0100, 3),
                       {first, second, third});
  // Each pair is the wValue and wLength of a read that fails. The first configuration recovers
  // with the 10-byte read, while the second fails at both lengths, so its full read is not
  // attempted and the loop moves on to the third.
  device_->failingReads = {{0x0200, 4}, {0x0201, 4}, {0x0201, 10}};
  std::string serial, name;
  auto uvc = ZVCUVCInterface::CreateUVCInterface(util::kMakerVendorId, kCamera, serial, name);
  EXPECT_THAT(
      DescriptorReads(*device_),
      ElementsAre(Pair(0x0100, 18), Pair(0x0200, 4), Pair(0x0200, 10), Pair(0x0200, first.size()),
                  Pair(0x0201, 4), Pair(0x0201, 10), Pair(0x0202, 4), Pair(0x0202, third.size())));
  const ExtensionUnitTable table = uvc->getExtensionUnitInfo();
  ASSERT_EQ(table.count, 3);
  EXPECT_EQ(table.unitId[2], 3);  // the second configuration was skipped, the third read
}

TEST_F(ZVCUVCInterfaceTest, FailedReadsStopProcessingQuietly) {
  const Bytes first = TypicalConfiguration();
  const Bytes second =
      ConfigBuilder().Interface(0, 14, 1).ExtensionUnit(2, kTestDebug, 1, {}, {0x01}).Build();
  device_ = host_->Add(CameraAt({}), DeviceDescriptor(util::kMakerVendorId, kCamera, 0x0100, 2),
                       {first, second});
  // The 4-byte header read of the second configuration still works; only its full read fails. The
  // capture below checks that nothing is printed for it.
  device_->failingReads = {{0x0201, static_cast<std::uint16_t>(second.size())}};
  std::string serial, name;
  ::testing::internal::CaptureStdout();
  auto uvc = ZVCUVCInterface::CreateUVCInterface(util::kMakerVendorId, kCamera, serial, name);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(uvc->IsUnusable());
  EXPECT_EQ(uvc->getExtensionUnitInfo().count, 2);  // the first configuration's units stay

  auto noDevice =
      host_->Add(CameraAt({}), DeviceDescriptor(util::kMakerVendorId, kCamera, 0x0100), {first});
  noDevice->failingReads = {{0x0100, 18}};
  // Built from an opened device directly, because the factory would take the camera that was added
  // first.
  ZVCUVCInterface direct(std::shared_ptr<platform::IUsbDevice>([&] {
    std::uint32_t error = 0;
    return host_->Open(noDevice->info, error);
  }()));
  EXPECT_FALSE(direct.IsUnusable());
  EXPECT_EQ(direct.getExtensionUnitInfo().count, 0);
  // Without the device descriptor the number of configurations is unknown, so no configuration
  // read may follow.
  EXPECT_EQ(DescriptorReads(*noDevice).size(), 1u);
}

// ---- unusable interfaces --------------------------------------------------------------------

TEST_F(ZVCUVCInterfaceTest, MissingVideoControlInterfaceMakesItUnusableSilently) {
  device_ = AddCamera(CameraAt({}), TypicalConfiguration());
  // This code is handled without a message, unlike kNotPermitted in the next test. In both cases
  // the factory returns an object, so callers have to check IsUnusable() as well as null.
  device_->openInterfaceResult = platform::usbresult::kNotFound;
  std::string serial, name;
  ::testing::internal::CaptureStdout();
  auto uvc = ZVCUVCInterface::CreateUVCInterface(util::kMakerVendorId, kCamera, serial, name);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_NE(uvc, nullptr);  // returned, but unusable
  EXPECT_TRUE(uvc->IsUnusable());
}

TEST_F(ZVCUVCInterfaceTest, UnusableInterfaceAnswersWithoutTouchingTheDevice) {
  device_ = AddCamera(CameraAt({}), TypicalConfiguration());
  device_->openInterfaceResult = platform::usbresult::kNotPermitted;
  std::string serial, name;
  ::testing::internal::CaptureStdout();
  auto uvc = ZVCUVCInterface::CreateUVCInterface(util::kMakerVendorId, kCamera, serial, name);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\nZVCUVCInterface Error: Unable to create a plugInInterface (e00002e2)\n");
  ASSERT_TRUE(uvc->IsUnusable());

  std::uint8_t value[4] = {};
  EXPECT_EQ(uvc->getData(0x81, value, 4, 1, 8), 0xE00002C7u);
  EXPECT_EQ(uvc->sendData(0x01, value, 4, 1, 8), 0xE00002C7u);
  EXPECT_EQ(uvc->getData(0x81, value, 4, 1, -1), 0xE00002C7u);  // unusable comes first
  EXPECT_TRUE(device_->requests.empty());
  // No descriptor was read, so the table is empty and every GUID is unknown.
  EXPECT_EQ(uvc->GetUnitIDFromGUID(kDeviceInfo), -1);
  EXPECT_EQ(uvc->getExtensionUnitInfo().count, 0);
  EXPECT_EQ(uvc->getDeviceInterface(), nullptr);
}

// ---- class-specific requests ----------------------------------------------------------------

TEST_F(ZVCUVCInterfaceTest, RequestsCarryTypeSelectorUnitAndInterface) {
  auto uvc = Process(TypicalConfiguration());
  // Removes the descriptor reads logged while the interface was built, so that index 0 below is
  // the getData request.
  device_->requests.clear();
  std::uint8_t in[4] = {};
  std::uint8_t out[3] = {1, 2, 3};
  // The arguments are request, buffer, length, selector and unit. Selector 12 goes into the high
  // byte of wValue (0x0C00) and unit 8 into the high byte of wIndex (0x0800); the low byte is the
  // interface number, 0 here.
  ASSERT_EQ(uvc->getData(0x81, in, 4, 12, 8), 0u);
  ASSERT_EQ(uvc->sendData(0x01, out, 3, 3, 4), 0u);
  ASSERT_EQ(device_->requests.size(), 2u);
  const auto& get = device_->requests[0];
  EXPECT_EQ(get.bmRequestType, 0xA1);
  EXPECT_EQ(get.bRequest, 0x81);
  EXPECT_EQ(get.wValue, 12 << 8);
  EXPECT_EQ(get.wIndex, 8 << 8);
  EXPECT_EQ(get.wLength, 4);
  const auto& set = device_->requests[1];
  EXPECT_EQ(set.bmRequestType, 0x21);
  EXPECT_EQ(set.bRequest, 0x01);
  EXPECT_EQ(set.wValue, 3 << 8);
  EXPECT_EQ(set.wIndex, 4 << 8);
  EXPECT_EQ(set.wLength, 3);
  EXPECT_EQ(device_->sentData.back(), (Bytes{1, 2, 3}));
}

// GetUnitIDFromGUID returns -1 for an unknown GUID, so its result can be passed on unchecked and
// is stopped here before any transfer.
TEST_F(ZVCUVCInterfaceTest, UnitMinusOneIsRefusedWith17) {
  auto uvc = Process(TypicalConfiguration());
  device_->requests.clear();
  std::uint8_t value[4] = {};
  EXPECT_EQ(uvc->getData(0x81, value, 4, 1, -1), 17u);
  EXPECT_EQ(uvc->sendData(0x01, value, 4, 1, -1), 17u);
  EXPECT_TRUE(device_->requests.empty());
}

TEST_F(ZVCUVCInterfaceTest, FailedRequestPrintsItsCodeAndPassesItOn) {
  auto uvc = Process(TypicalConfiguration());
  device_->classRequest = [](const platform::ControlSetup&, std::uint8_t*, std::uint16_t&) {
    return kPipeStalled;
  };
  std::uint8_t value[4] = {};
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(uvc->getData(0x81, value, 4, 1, 8), kPipeStalled);
  // The message shows the code as a signed 32-bit decimal: 0xE000404F is 3758112847, and
  // subtracting 2^32 gives -536854449. The failed open prints its code in hex instead.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\nH264CameraControl Error: ControlRequest Failed with Error=-536854449\n");
  // A failed request concerns only that call; later requests may still be tried.
  EXPECT_FALSE(uvc->IsUnusable());
}

// A null device gives the same result code as an unusable interface, yet IsUnusable() stays false,
// so that flag alone does not prove that a device is present. This message ends without a newline.
TEST_F(ZVCUVCInterfaceTest, WithoutADeviceThereIsNoInterface) {
  ZVCUVCInterface none(nullptr);
  std::uint8_t value[4] = {};
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(none.getData(0x81, value, 4, 1, 8), 0xE00002C7u);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\nH264CameraControl Error: No interface Found");
  EXPECT_FALSE(none.IsUnusable());
}

TEST_F(ZVCUVCInterfaceTest, RequestWithoutABufferForItsLengthIsRefused) {
  auto uvc = Process(TypicalConfiguration());
  device_->requests.clear();
  EXPECT_EQ(uvc->getData(0x81, nullptr, 4, 1, 8), 8u);
  std::uint8_t value[1] = {};
  // A negative length is refused even with a valid buffer; converted to the 16-bit wLength, -1
  // would become 65535.
  EXPECT_EQ(uvc->sendData(0x01, value, -1, 1, 8), 8u);
  EXPECT_TRUE(device_->requests.empty());
  EXPECT_EQ(uvc->sendData(0x01, nullptr, 0, 1, 8), 0u);  // a zero-length request needs no buffer
}

}  // namespace
}  // namespace zentrova::uvc
