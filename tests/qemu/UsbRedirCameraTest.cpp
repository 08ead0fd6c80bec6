// The usbredir front against a usb-guest peer built on the same parser QEMU uses: the
// connection handshake, requests answered by the camera model, malformed packets, and the
// camera leaving and coming back.
#include "tools/usbredir/UsbRedirCamera.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/UsbConstants.h"
#include "tests/qemu/ChildProcess.h"
#include "tests/qemu/UsbRedirPeer.h"
#include "tools/usbredir/EndpointLayout.h"

namespace zentrova::tools::usbredir {
namespace {

using platform::virtualbus::BuildEeprom;
using platform::virtualbus::CameraState;
using platform::virtualbus::VirtualCamera;
namespace cameraid = platform::virtualbus::cameraid;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using tests::ChildProcess;
using tests::UsbRedirPeer;

// UVC requests on the VideoControl interface.
constexpr std::uint8_t kClassIn = platform::usb::kClassInterfaceIn;
constexpr std::uint8_t kClassOut = platform::usb::kClassInterfaceOut;
using platform::usb::uvc::kGetCur;
using platform::usb::uvc::kGetInfo;
using platform::usb::uvc::kGetLen;
using platform::usb::uvc::kSetCur;

// Builds the wIndex of a UVC request: the unit ID goes in the high byte and the interface number
// in the low byte. Unit 4 on interface 0 would give 0x0400.
constexpr std::uint16_t UnitIndex(std::uint8_t unit) {
  return static_cast<std::uint16_t>(unit << 8 | cameraid::kVideoControlInterface);
}
// Builds the wValue of a UVC request, with the control selector in the high byte and zero below.
// Selector(17) gives 0x1100.
constexpr std::uint16_t Selector(std::uint8_t selector) {
  return static_cast<std::uint16_t>(selector << 8);
}

// The tests read these values back: 0x0123 in the connect packet, 2, 2, 100 as the firmware
// version, and major version 1 from the EEPROM. Change them together with those expectations.
CameraState SampleCamera() {
  CameraState state;
  state.bcdDevice = 0x0123;
  state.video = {2, 2, 100};
  state.ble = {3, 7};
  state.eeprom = BuildEeprom(1, 4, platform::virtualbus::kBrandZentrova);
  return state;
}

// Runs the front and its peer over a socket pair. Serve() blocks on its own thread, while the test
// thread drives the peer and sees answers only while it pumps. State that both threads touch is
// therefore atomic or under logMutex.
class UsbRedirCameraTest : public ::testing::Test {
 protected:
  // Returns void because the ASSERT macros leave the function without a value. It copies
  // saveInterval into the options, so a test that needs another interval must set it before this
  // call.
  void Start(CameraState state,
             std::chrono::milliseconds rebootTime = std::chrono::milliseconds(50)) {
    camera = std::make_unique<VirtualCamera>(std::move(state));
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    UsbRedirCameraOptions options;
    options.rebootTime = rebootTime;
    options.log = [this](const std::string& line) {
      // Lines can be logged while the test thread is running, so the vector is guarded here.
      std::lock_guard<std::mutex> lock(logMutex);
      log.push_back(line);
    };
    options.saveInterval = saveInterval;
    options.saveFlash = [this] {
      // The counter rises before the brand is stored, so seeing a new count does not yet mean
      // savedBrand is new. The test that checks the brand joins the server thread first.
      ++saves;
      savedBrand = camera->State().eeprom[platform::virtualbus::kEepromBrandAddress];
    };
    front = std::make_unique<UsbRedirCamera>(*camera, fds[0], std::move(options));
    peer = std::make_unique<UsbRedirPeer>(fds[1]);
    // served gets its value only when Serve() returns, so it means something only after the thread
    // has been joined.
    server = std::thread([this] { served = front->Serve(stop); });
  }

  // Start, then wait for the camera's first connect.
  void StartConnected(CameraState state = SampleCamera()) {
    Start(std::move(state));
    // Checks for a non-empty list rather than an event, because connects keeps its entries for the
    // whole test. Later tests count on that and wait for a size of 2 after a reboot.
    ASSERT_TRUE(peer->PumpUntil([&] { return !peer->connects.empty(); }));
  }

  void TearDown() override {
    stop = true;
    // A test may already have joined the thread, and joining twice is an error, hence the check.
    // The join must come before the fixture is destroyed, because destroying a joinable
    // std::thread ends the process.
    if (server.joinable()) server.join();
    if (HasFailure()) {
      // Reading the log without the lock is fine at this point, since the server thread has ended.
      for (const std::string& line : log) std::cerr << "front: " << line << "\n";
    }
  }

  void StopServer() {
    stop = true;
    if (server.joinable()) server.join();
  }

  // Declared before front, so it is destroyed after it. The front is built on *camera, and the
  // save callback reads the camera's state too.
  std::unique_ptr<VirtualCamera> camera;
  std::unique_ptr<UsbRedirCamera> front;
  std::unique_ptr<UsbRedirPeer> peer;
  std::thread server;
  std::atomic<bool> stop{false};
  std::atomic<bool> served{false};
  std::chrono::milliseconds saveInterval{50};
  std::atomic<int> saves{0};
  // The start value of -1 lies outside the range of a byte, so "never saved" cannot be mistaken
  // for a saved brand.
  std::atomic<int> savedBrand{-1};  // the brand byte as the last save saw it
  std::mutex logMutex;
  std::vector<std::string> log;
};

TEST_F(UsbRedirCameraTest, ConnectsAfterHelloWithTheDeviceDescriptorsIdentity) {
  StartConnected();
  const std::vector<std::uint8_t> descriptors = camera->Descriptors();
  // interface_info and ep_info must precede device_connect: QEMU sizes the device from them.
  ASSERT_THAT(peer->events, ElementsAre("hello", "interface_info", "ep_info", "connect"));
  const usb_redir_device_connect_header& connect = peer->connects[0];
  EXPECT_EQ(connect.speed, usb_redir_speed_high);
  // This class, subclass and protocol triple is the USB code for a device that groups its
  // interfaces with association descriptors.
  EXPECT_EQ(connect.device_class, 0xEF);
  EXPECT_EQ(connect.device_subclass, 0x02);
  EXPECT_EQ(connect.device_protocol, 0x01);
  EXPECT_EQ(connect.vendor_id, ZOVA_VENDOR_ID);
  EXPECT_EQ(connect.product_id, 0x0881);
  EXPECT_EQ(connect.device_version_bcd, 0x0123);
  // Unconfigured: only the default pipe.
  const usb_redir_ep_info_header& endpoints = peer->epInfos[0];
  EXPECT_EQ(endpoints.type[EndpointIndex(0x00)], usb_redir_type_control);
  // Each direction of endpoint 0 has its own slot in the table, so both must be marked as control.
  EXPECT_EQ(endpoints.type[EndpointIndex(0x80)], usb_redir_type_control);
  // Byte 7 of a USB device descriptor is the maximum packet size of endpoint 0.
  EXPECT_EQ(endpoints.max_packet_size[EndpointIndex(0x80)], descriptors[7]);
  EXPECT_EQ(endpoints.type[EndpointIndex(cameraid::kStreamingEndpoint)], usb_redir_type_invalid);
  EXPECT_EQ(peer->interfaceInfos[0].interface_count, 0u);
}

TEST_F(UsbRedirCameraTest, AnswersStandardAndUvcRequestsFromTheModel) {
  StartConnected();
  const std::vector<std::uint8_t> descriptors = camera->Descriptors();

  // GET_DESCRIPTOR for the device descriptor. The request asks for 64 bytes but the descriptor has
  // 18, so the answer is short and its header must report 18 rather than echo the 64.
  UsbRedirPeer::Control device = peer->Transfer(0x80, 0x06, 0x0100, 0, 64);
  EXPECT_EQ(device.header.status, usb_redir_success);
  EXPECT_THAT(device.data, ElementsAreArray(descriptors.begin(), descriptors.begin() + 18));
  EXPECT_EQ(device.header.length, 18);

  // Asks for the configuration descriptor with the largest possible length, so nothing is cut off.
  // The model's descriptor bytes hold the device descriptor in the first 18 and the configuration
  // right after it, hence the offset below.
  UsbRedirPeer::Control config = peer->Transfer(0x80, 0x06, 0x0200, 0, 0xFFFF);
  EXPECT_EQ(config.header.status, usb_redir_success);
  EXPECT_THAT(config.data, ElementsAreArray(descriptors.begin() + 18, descriptors.end()));

  // IXU_FIRMWARE_VERSION: GET only, 4 bytes, minor/major/build.
  const std::uint16_t deviceInfo = UnitIndex(cameraid::kDeviceInfoUnit);
  UsbRedirPeer::Control info = peer->Transfer(kClassIn, kGetInfo, Selector(1), deviceInfo, 1);
  ASSERT_EQ(info.header.status, usb_redir_success);
  // In a GET_INFO answer bit 0 means GET is supported and bit 1 means SET is, so 0x01 is a
  // read-only control.
  EXPECT_THAT(info.data, ElementsAre(0x01));
  UsbRedirPeer::Control length = peer->Transfer(kClassIn, kGetLen, Selector(1), deviceInfo, 2);
  // GET_LEN answers with a 16-bit little-endian length: {4, 0} is 4, the length the next request
  // uses.
  EXPECT_THAT(length.data, ElementsAre(4, 0));
  UsbRedirPeer::Control version = peer->Transfer(kClassIn, kGetCur, Selector(1), deviceInfo, 4);
  EXPECT_THAT(version.data, ElementsAre(2, 2, 100, 0));

  // A write carries its data to the model: the EEPROM address window reads back.
  const std::uint16_t testDebug = UnitIndex(cameraid::kTestDebugUnit);
  // Selector 3 sets the EEPROM address, low byte first, so {0x10, 0x00} is 0x0010. Selector 4 then
  // reads the byte at that address.
  UsbRedirPeer::Control write =
      peer->Transfer(kClassOut, kSetCur, Selector(3), testDebug, 2, {0x10, 0x00});
  EXPECT_EQ(write.header.status, usb_redir_success);
  // For an OUT transfer the answer's length is the number of bytes taken, and no data comes back.
  EXPECT_EQ(write.header.length, 2);
  EXPECT_TRUE(write.data.empty());
  UsbRedirPeer::Control major = peer->Transfer(kClassIn, kGetCur, Selector(4), testDebug, 1);
  EXPECT_THAT(major.data, ElementsAre(1));  // EEPROM 0x0010 holds the major version

  // Refusals of the model become STALLs, with no data.
  UsbRedirPeer::Control unknown = peer->Transfer(kClassIn, kGetCur, Selector(9), deviceInfo, 4);
  EXPECT_EQ(unknown.header.status, usb_redir_stall);
  EXPECT_TRUE(unknown.data.empty());
  // Announced length and data agree at one byte, so the packet itself is well formed. It is the
  // model that refuses half an address, which is why the result is a stall and not a dropped
  // packet.
  UsbRedirPeer::Control shortWrite =
      peer->Transfer(kClassOut, kSetCur, Selector(3), testDebug, 1, {0x10});
  EXPECT_EQ(shortWrite.header.status, usb_redir_stall);

  // Counts the nine transfers above, including the two that ended in a stall.
  EXPECT_EQ(front->Stats().controlRequests, 9u);
}

TEST_F(UsbRedirCameraTest, ConfigurationAndAlternateSettingsUpdateTheEndpointsFirst) {
  StartConnected();
  // Drops the events of the first connect, so that the order checked below covers the
  // configuration change alone.
  peer->events.clear();
  const std::uint64_t set = peer->SetConfiguration(1);
  // The request returns its packet id and the status is filed under it, so this waits for the
  // answer to this very request.
  ASSERT_TRUE(peer->PumpUntil([&] { return peer->configurationStatus.count(set) != 0; }));
  // The peer must know the new endpoints before the status lets the guest use them.
  EXPECT_THAT(peer->events, ElementsAre("interface_info", "ep_info", "configuration_status"));
  EXPECT_EQ(peer->configurationStatus[set].status, usb_redir_success);
  EXPECT_EQ(peer->configurationStatus[set].configuration, 1);

  const usb_redir_interface_info_header& interfaces = peer->interfaceInfos.back();
  ASSERT_EQ(interfaces.interface_count, 2u);
  EXPECT_EQ(interfaces.interface[0], cameraid::kVideoControlInterface);
  // 0x0E is the USB video class; subclass 1 is its control interface and subclass 2 its streaming
  // interface.
  EXPECT_EQ(interfaces.interface_class[0], 0x0E);
  EXPECT_EQ(interfaces.interface_subclass[0], 0x01);
  EXPECT_EQ(interfaces.interface[1], cameraid::kVideoStreamingInterface);
  EXPECT_EQ(interfaces.interface_subclass[1], 0x02);
  const usb_redir_ep_info_header& endpoints = peer->epInfos.back();
  const int streaming = EndpointIndex(cameraid::kStreamingEndpoint);
  EXPECT_EQ(endpoints.type[streaming], usb_redir_type_bulk);
  EXPECT_EQ(endpoints.interface[streaming], cameraid::kVideoStreamingInterface);
  EXPECT_GT(endpoints.max_packet_size[streaming], 0);

  const std::uint64_t alt = peer->SetAltSetting(cameraid::kVideoStreamingInterface, 0);
  ASSERT_TRUE(peer->PumpUntil([&] { return peer->altSettingStatus.count(alt) != 0; }));
  EXPECT_EQ(peer->altSettingStatus[alt].status, usb_redir_success);
  // Alternate setting 5 must be refused with a status, not silently ignored: the wait below needs
  // an answer to arrive.
  const std::uint64_t badAlt = peer->SetAltSetting(cameraid::kVideoStreamingInterface, 5);
  ASSERT_TRUE(peer->PumpUntil([&] { return peer->altSettingStatus.count(badAlt) != 0; }));
  EXPECT_NE(peer->altSettingStatus[badAlt].status, usb_redir_success);

  // The camera does not stream: the video endpoint fails a read, unknown endpoints are refused.
  const std::uint64_t video = peer->SendBulkIn(cameraid::kStreamingEndpoint, 512);
  const std::uint64_t other = peer->SendBulkIn(0x83, 512);
  // Waits for the later of the two requests only. If the first had gone unanswered, its entry
  // would read as zero, which is success and so fails the check for an I/O error.
  ASSERT_TRUE(peer->PumpUntil([&] { return peer->bulkStatus.count(other) != 0; }));
  EXPECT_EQ(peer->bulkStatus[video], usb_redir_ioerror);
  EXPECT_EQ(peer->bulkStatus[other], usb_redir_inval);
}

// A control packet header as it travels, followed by its data.
std::vector<std::uint8_t> ControlBody(std::uint8_t endpoint, std::uint8_t requestType,
                                      std::uint8_t request, std::uint16_t value,
                                      std::uint16_t index, std::uint16_t length,
                                      const std::vector<std::uint8_t>& data) {
  // The announced length is a parameter of its own and is not taken from data.size(). That lets a
  // case announce 2 bytes and carry 1 or 3.
  usb_redir_control_packet_header header{};
  header.endpoint = endpoint;
  header.request = request;
  header.requesttype = requestType;
  header.value = value;
  header.index = index;
  header.length = length;
  std::vector<std::uint8_t> body(sizeof(header) + data.size());
  std::memcpy(body.data(), &header, sizeof(header));
  std::copy(data.begin(), data.end(), body.begin() + sizeof(header));
  return body;
}

TEST_F(UsbRedirCameraTest, RefusesMalformedPacketsAndKeepsServing) {
  StartConnected();
  const std::uint16_t testDebug = UnitIndex(cameraid::kTestDebugUnit);
  // The parser drops packets whose lengths or types break the protocol (no answer: there is
  // no well-formed request to answer); the front answers well-formed packets that no default
  // pipe can carry with "invalid".
  struct Case {
    const char* what;
    std::uint32_t type;
    std::vector<std::uint8_t> body;
    // True if the front must reply under the packet's own id, false if the packet must vanish
    // without a reply.
    bool answered;
  };
  const std::vector<Case> cases = {
      {"OUT transfer carrying less data than it announces", usb_redir_control_packet,
       ControlBody(0x00, kClassOut, kSetCur, Selector(3), testDebug, 2, {0x21}), false},
      {"OUT transfer carrying more data than it announces", usb_redir_control_packet,
       ControlBody(0x00, kClassOut, kSetCur, Selector(3), testDebug, 2, {0x21, 0x01, 0x00}), false},
      {"IN transfer carrying data", usb_redir_control_packet,
       ControlBody(0x80, kClassIn, kGetCur, Selector(4), testDebug, 1, {0x55}), false},
      {"control header cut short", usb_redir_control_packet, {0x80, 0x06, 0x80}, false},
      {"packet type nobody defined", 77, {1, 2, 3, 4}, false},
      {"device_connect sent to the device side", usb_redir_device_connect,
       std::vector<std::uint8_t>(sizeof(usb_redir_device_connect_header), 0), false},
      {"control transfer on a bulk endpoint", usb_redir_control_packet,
       ControlBody(0x81, kClassIn, kGetCur, Selector(4), testDebug, 1, {}), true},
      // An IN pipe with a host-to-device setup: handing it on would write bytes nobody sent.
      {"SET_CUR on the IN direction of the default pipe", usb_redir_control_packet,
       ControlBody(0x80, kClassOut, kSetCur, Selector(3), testDebug, 2, {}), true},
  };
  std::uint64_t refusedBefore = front->Stats().refused;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The bad packet gets an id of its own, so that a reply to it cannot be confused with the
    // reply to the good request that follows.
    const std::uint64_t id = peer->NextId();
    // The outer length matches the body even for broken packets. Only the content is wrong, so the
    // stream stays in step and the next packet starts where the parser expects it.
    peer->SendRaw(c.type, static_cast<std::uint32_t>(c.body.size()), id, c.body);
    // Whatever the packet was, the next good request is answered.
    UsbRedirPeer::Control good = peer->Transfer(0x80, 0x06, 0x0100, 0, 18);
    EXPECT_EQ(good.header.status, usb_redir_success);
    EXPECT_EQ(good.data.size(), 18u);
    if (c.answered) {
      ASSERT_EQ(peer->controls.count(id), 1u);
      EXPECT_EQ(peer->controls[id].header.status, usb_redir_inval);
      EXPECT_TRUE(peer->controls[id].data.empty());
    } else {
      // The good request was sent after the bad packet and has been answered, so a reply to the
      // bad one would have shown up by now. No extra waiting is needed.
      EXPECT_EQ(peer->controls.count(id), 0u);
    }
    // Packets dropped by the parser and packets answered with "invalid" both count as refused,
    // exactly once each.
    EXPECT_EQ(front->Stats().refused, refusedBefore + 1);
    refusedBefore = front->Stats().refused;
  }
  // None of the refused writes reached the model: the EEPROM address is still 0.
  UsbRedirPeer::Control address = peer->Transfer(kClassIn, kGetCur, Selector(3), testDebug, 2);
  // Had one of the writes that carry data slipped through, the low byte would read 0x21 here.
  EXPECT_THAT(address.data, ElementsAre(0, 0));
  EXPECT_FALSE(peer->Closed());
}

TEST_F(UsbRedirCameraTest, RebootDisconnectsThenConnectsTheNewInstance) {
  StartConnected();
  peer->events.clear();
  const std::uint16_t peripheral = UnitIndex(cameraid::kPeripheralControlUnit);
  // SendControl returns the id without waiting for the answer, and the id is needed to name the
  // control event in the expected order below.
  const std::uint64_t reboot =
      peer->SendControl(kClassOut, kSetCur, Selector(17), peripheral, 4, {1, 0, 0, 0});
  // The first connect is still in the list, since only events was cleared, so the new instance
  // makes it two.
  ASSERT_TRUE(peer->PumpUntil([&] { return peer->connects.size() == 2; }));
  // The request completes before the camera leaves; it comes back with a fresh layout.
  EXPECT_THAT(peer->events, ElementsAre("control " + std::to_string(reboot), "disconnect",
                                        "interface_info", "ep_info", "connect"));
  EXPECT_EQ(peer->controls[reboot].header.status, usb_redir_success);
  EXPECT_EQ(camera->Instance(), 2u);
  // The reboot leads to a save although no EEPROM byte was written by the test.
  EXPECT_EQ(saves.load(), 1);
  EXPECT_EQ(peer->interfaceInfos.back().interface_count, 0u);  // unconfigured again

  UsbRedirPeer::Control version =
      peer->Transfer(kClassIn, kGetCur, Selector(1), UnitIndex(cameraid::kDeviceInfoUnit), 4);
  EXPECT_EQ(version.header.status, usb_redir_success);
  EXPECT_EQ(front->Stats().connects, 2u);
  EXPECT_EQ(front->Stats().disconnects, 1u);
}

TEST_F(UsbRedirCameraTest, RequestsWhileTheCameraRebootsFail) {
  // A longer reboot time than the default 50 ms leaves room to send a request and get its answer
  // while the camera is away.
  Start(SampleCamera(), std::chrono::milliseconds(300));
  ASSERT_TRUE(peer->PumpUntil([&] { return !peer->connects.empty(); }));
  const std::uint16_t peripheral = UnitIndex(cameraid::kPeripheralControlUnit);
  peer->SendControl(kClassOut, kSetCur, Selector(17), peripheral, 4, {1, 0, 0, 0});
  ASSERT_TRUE(peer->PumpUntil([&] { return peer->disconnects == 1; }));
  // The clock starts when the peer sees the disconnect, a little after the camera left. The check
  // at the end therefore asks for 250 ms and not the full 300.
  const auto left = std::chrono::steady_clock::now();
  UsbRedirPeer::Control away = peer->Transfer(0x80, 0x06, 0x0100, 0, 18);
  EXPECT_EQ(away.header.status, usb_redir_ioerror);
  EXPECT_TRUE(away.data.empty());
  // Still one connect, so the failed request really was answered during the absence.
  EXPECT_EQ(peer->connects.size(), 1u);
  ASSERT_TRUE(peer->PumpUntil([&] { return peer->connects.size() == 2; }));
  // It stays away for its reboot time.
  EXPECT_GE(std::chrono::steady_clock::now() - left, std::chrono::milliseconds(250));
}

TEST_F(UsbRedirCameraTest, CameraThatLeavesDisconnectsForGood) {
  CameraState state = SampleCamera();
  // The camera is to leave after one firmware chunk, so the test starts a download and sends a
  // single 32-byte chunk.
  state.faults.unplugAfterChunks = 1;
  StartConnected(state);
  const std::uint16_t ait = UnitIndex(cameraid::kAitCustomUnit);
  UsbRedirPeer::Control start =
      peer->Transfer(kClassOut, kSetCur, Selector(4), ait, 8, {1, 0, 0, 1, 0, 0, 0, 0});
  ASSERT_EQ(start.header.status, usb_redir_success);
  UsbRedirPeer::Control chunk =
      peer->Transfer(kClassOut, kSetCur, Selector(3), ait, 32, std::vector<std::uint8_t>(32, 0xA5));
  // The chunk that triggers the departure is itself still answered with success.
  EXPECT_EQ(chunk.header.status, usb_redir_success);
  ASSERT_TRUE(peer->PumpUntil([&] { return peer->disconnects == 1; }));
  // The reboot time here is the default 50 ms, so a camera that was merely rebooting would be back
  // within these 200 ms.
  peer->PumpFor(std::chrono::milliseconds(200));  // well past the reboot time
  EXPECT_EQ(peer->connects.size(), 1u);
  EXPECT_EQ(saves.load(), 1);
  // The socket stays open after the camera is gone, and requests get an error instead of no
  // answer.
  UsbRedirPeer::Control gone = peer->Transfer(0x80, 0x06, 0x0100, 0, 18);
  EXPECT_EQ(gone.header.status, usb_redir_ioerror);
}

// Writes one EEPROM byte through the address/data window.
std::uint8_t WriteEepromByte(UsbRedirPeer& peer, std::uint16_t address, std::uint8_t value) {
  const std::uint16_t testDebug = UnitIndex(cameraid::kTestDebugUnit);
  // The address goes out low byte first: 0x0140 is sent as 0x40, 0x01. The status of this transfer
  // is not checked; the caller gets that of the data write.
  peer.Transfer(kClassOut, kSetCur, Selector(3), testDebug, 2,
                {static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8)});
  return peer.Transfer(kClassOut, kSetCur, Selector(4), testDebug, 1, {value}).header.status;
}

TEST_F(UsbRedirCameraTest, EepromWritesAreSavedInBatches) {
  StartConnected();
  // Writes 32 bytes, 0x40 to 0x5F. One save for each would give 32 saves, the bound tested below.
  for (std::uint16_t address = 0x40; address < 0x60; ++address) {
    ASSERT_EQ(WriteEepromByte(*peer, address, static_cast<std::uint8_t>(address)),
              usb_redir_success);
  }
  ASSERT_TRUE(peer->PumpUntil([&] { return saves.load() >= 1; }, std::chrono::seconds(2)));
  EXPECT_LT(saves.load(), 0x20) << "not once per byte";
}

TEST_F(UsbRedirCameraTest, UnsavedEepromChangeIsSavedWhenTheSessionEnds) {
  // Must come before StartConnected(), which copies the interval into the options. With an hour to
  // go, a save seen in this test can only come from the end of the session.
  saveInterval = std::chrono::hours(1);
  StartConnected();
  ASSERT_EQ(WriteEepromByte(*peer, platform::virtualbus::kEepromBrandAddress, 0xAA),
            usb_redir_success);
  peer->PumpFor(std::chrono::milliseconds(150));
  EXPECT_EQ(saves.load(), 0);
  peer.reset();  // the peer hangs up
  // stop is still false, so this join returns only because Serve() ends by itself when the peer
  // closes. It also makes the reads of served and savedBrand below final.
  server.join();
  EXPECT_TRUE(served.load());
  EXPECT_EQ(saves.load(), 1);
  EXPECT_EQ(savedBrand.load(), 0xAA);
}

// The program: a scenario file in, the camera on a socket, the flash written back to the file.
class UsbRedirProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    folder = std::string(tmp ? tmp : "/tmp") + "/usbredir-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The folder is named after the test, so leftovers of an earlier run are removed first.
    // TearDown() does not delete it, which keeps the program's log for a look after a failure.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    scenario = folder + "/scenario.json";
    // The program binds a temporary name beside the socket first; both must fit sun_path.
    socketPath = folder + "/redir.sock";
    // Keeps 16 bytes free for the longer temporary name and the terminator. With Linux's 108-byte
    // sun_path, a path of 92 characters already moves to the short name in /tmp, where the process
    // id keeps parallel runs apart.
    if (socketPath.size() + 16 >= sizeof(sockaddr_un{}.sun_path)) {
      socketPath = "/tmp/zova-redir-" + std::to_string(getpid()) + ".sock";
    }
  }

  // The temporary stream is closed at the end of the statement, so the text is on file before the
  // program is started.
  void WriteScenario(const std::string& text) { std::ofstream(scenario) << text; }
  std::string ReadScenario() {
    std::ifstream in(scenario);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string Program() const { return ZOVA_USBREDIR_CAMERA_PROGRAM; }

  // Connects to the program's socket once it appears.
  int Connect() {
    // Tries up to 200 times with 25 ms between, about 5 seconds in all. Each try uses a new
    // socket, as one whose connect failed is not reliably reusable. The caller owns the returned
    // descriptor; -1 means the program never listened.
    for (int i = 0; i < 200; ++i) {
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // Copies at most one byte less than the field, and the zeroed struct supplies the
      // terminator.
      std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return fd;
      close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return -1;
  }

  // Covers a program that ended without removing its socket. Removing a path that does not exist
  // is not an error.
  void TearDown() override { std::filesystem::remove(socketPath); }

  std::string folder, scenario, socketPath;
};

TEST_F(UsbRedirProgramTest, DownloadAndRebootAreWrittenBackToTheScenario) {
  WriteScenario(R"({"timeScale": 0, "devices": [
      {"id": "hub", "kind": "hub", "productId": "0x088B"},
      {"id": "cam", "kind": "camera", "parent": "hub", "video": "2.2.100", "ble": "3.7",
       "note": "kept as it is"}]})");
  ChildProcess program(
      {Program(), "--scenario", scenario, "--socket", socketPath, "--reboot-ms", "10"},
      folder + "/program.log");
  ASSERT_TRUE(program.Started());
  int fd = Connect();
  ASSERT_GE(fd, 0) << "the program did not listen on " << socketPath;
  {
    UsbRedirPeer peer(fd);
    ASSERT_TRUE(peer.PumpUntil([&] { return !peer.connects.empty(); }));
    const std::uint16_t ait = UnitIndex(cameraid::kAitCustomUnit);
    std::string image = "AIT842 firmware VERSIONMAGIC<9.8.7> end";
    // Pads the 39 characters to two full chunks of 32, so the second one does not run past the
    // end. The version straddles the boundary: the first chunk ends in "<9.8" and the second
    // starts with ".7>", so it is found only if the chunks are joined.
    image.resize(64, '\0');
    ASSERT_EQ(peer.Transfer(kClassOut, kSetCur, Selector(4), ait, 8, {1, 0, 0, 1, 0, 0, 0, 0})
                  .header.status,
              usb_redir_success);
    for (std::size_t at = 0; at < image.size(); at += 32) {
      std::vector<std::uint8_t> chunk(image.begin() + static_cast<std::ptrdiff_t>(at),
                                      image.begin() + static_cast<std::ptrdiff_t>(at + 32));
      ASSERT_EQ(peer.Transfer(kClassOut, kSetCur, Selector(3), ait, 32, chunk).header.status,
                usb_redir_success);
    }
    peer.Transfer(kClassOut, kSetCur, Selector(4), ait, 8, {1, 1, 0, 0, 0, 0, 0, 0});
    // Declared outside the loop so that the assertion after it sees the last answer, even if none
    // of the ten polls returned 0.
    UsbRedirPeer::Control status;
    for (int poll = 0; poll < 10; ++poll) {
      status = peer.Transfer(kClassIn, kGetCur, Selector(5), ait, 1);
      if (status.data == std::vector<std::uint8_t>{0}) break;
    }
    ASSERT_THAT(status.data, ElementsAre(0)) << "the finalization did not end";
    // Before the reboot nothing is written: the new firmware is only staged.
    EXPECT_THAT(ReadScenario(), ::testing::HasSubstr("2.2.100"));
    // Meanwhile another process writes a newer BLE version: the camera did not change its BLE
    // firmware, so its write-back leaves that alone.
    std::string edited = ReadScenario();
    // The search includes the quotes, so 5 characters are replaced and only the whole value "3.7"
    // matches.
    edited.replace(edited.find("\"3.7\""), 5, "\"3.9\"");
    WriteScenario(edited);
    peer.Transfer(kClassOut, kSetCur, Selector(17), UnitIndex(cameraid::kPeripheralControlUnit), 4,
                  {1, 0, 0, 0});
    ASSERT_TRUE(peer.PumpUntil([&] { return peer.connects.size() == 2; }));
  }  // the peer hangs up: the program ends
  // Hanging up is a normal end for the program, so it must exit with 0 and within 10 seconds.
  EXPECT_EQ(program.Wait(std::chrono::seconds(10)), 0);
  EXPECT_FALSE(std::filesystem::exists(socketPath));

  // Parsing without exceptions turns a damaged file into a discarded value, which the next line
  // reports along with the text.
  nlohmann::json written = nlohmann::json::parse(ReadScenario(), nullptr, false);
  ASSERT_FALSE(written.is_discarded()) << ReadScenario();
  const nlohmann::json& camera = written["devices"][1];
  EXPECT_EQ(camera["video"], "9.8.7");
  // Keeps the value the test wrote in the meantime, not the 3.7 the program loaded at its start.
  EXPECT_EQ(camera["ble"], "3.9");
  EXPECT_EQ(camera["note"], "kept as it is");
  EXPECT_EQ(camera["lastDownload"]["channel"], "video");
  // Counts the bytes transferred, padding included: two chunks of 32.
  EXPECT_EQ(camera["lastDownload"]["bytes"], 64);
  EXPECT_EQ(written["devices"][0]["id"], "hub");
}

TEST_F(UsbRedirProgramTest, RefusesScenariosItCannotServeAndLeavesThemAlone) {
  struct Case {
    const char* what;
    const char* text;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {"not JSON", "{\"devices\": [", "scenario.json"},
           {"no camera", R"({"devices": [{"id": "hub", "kind": "hub", "productId": "0x088B"}]})",
            "no camera"},
           {"unknown kind", R"({"devices": [{"id": "cam", "kind": "toaster"}]})",
            "scenario.json"}}) {
    SCOPED_TRACE(c.what);
    WriteScenario(c.text);
    ChildProcess program({Program(), "--scenario", scenario, "--socket", socketPath},
                         folder + "/program.log");
    EXPECT_EQ(program.Wait(std::chrono::seconds(10)), 1);
    std::ifstream log(folder + "/program.log");
    std::string line;
    // Only the first line of the log is checked, so the reason must be the first thing the program
    // prints. Two of the cases expect it to name the scenario file.
    std::getline(log, line);
    EXPECT_THAT(line, ::testing::HasSubstr(c.message));
    // Compares the exact text, so even a reformatted but equivalent file would fail.
    EXPECT_EQ(ReadScenario(), c.text);
    EXPECT_FALSE(std::filesystem::exists(socketPath));
  }
}

TEST(EndpointLayoutTest, MalformedDescriptorsEndTheWalk) {
  // Device descriptor, configuration 1, one interface with one endpoint, then garbage.
  // Laid out by descriptor.
  // clang-format off
  std::vector<std::uint8_t> good = {18, 1, 0, 2, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
                                    9,  2, 25, 0, 1, 1, 0, 0x80, 50,
                                    9,  4, 0, 0, 1, 0xFF, 0, 0, 0,
                                    7,  5, 0x82, 0x02, 0x00, 0x02, 0};
  // clang-format on
  const int bulk = EndpointIndex(0x82);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> tail;
  };
  // The tails are what could trip a walk that steps by each descriptor's length: a length of 0
  // would never advance, and a length of 7 with 3 bytes left, or a lone 9, would read past the
  // end.
  for (const Case& c : std::vector<Case>{{"nothing after", {}},
                                         {"zero length", {0, 5, 0x83, 2, 0, 2, 0}},
                                         {"running past the end", {7, 5, 0x83}},
                                         {"one stray byte", {9}}}) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> descriptors = good;
    descriptors.insert(descriptors.end(), c.tail.begin(), c.tail.end());
    // The empty map leaves interface 0 at alternate setting 0, the one that good describes.
    EndpointLayout layout = BuildEndpointLayout(descriptors, 1, {});
    EXPECT_EQ(layout.interfaces.interface_count, 1u);
    EXPECT_EQ(layout.endpoints.type[bulk], usb_redir_type_bulk);
    // The packet size is little-endian, so 0x00, 0x02 in the endpoint descriptor is 0x0200, or
    // 512.
    EXPECT_EQ(layout.endpoints.max_packet_size[bulk], 512);
    // Two of the tails name endpoint 0x83 in a malformed descriptor, and neither may create an
    // endpoint.
    EXPECT_EQ(layout.endpoints.type[EndpointIndex(0x83)], usb_redir_type_invalid);
  }
  // Another configuration value, or another alternate setting, exposes no endpoint.
  EXPECT_EQ(BuildEndpointLayout(good, 2, {}).endpoints.type[bulk], usb_redir_type_invalid);
  // Selects alternate setting 1 for interface 0, which good does not have.
  EXPECT_EQ(BuildEndpointLayout(good, 1, {{0, 1}}).endpoints.type[bulk], usb_redir_type_invalid);
  // Three bytes of a descriptor that claims 18: not even the default pipe is set up from it.
  EXPECT_EQ(BuildEndpointLayout({18, 1, 0}, 1, {}).endpoints.type[0], usb_redir_type_invalid);
}

}  // namespace
}  // namespace zentrova::tools::usbredir
