// Opening the camera's VideoControl interface and its extension-unit requests through
// UVCIOC_CTRL_QUERY, answered by the virtual camera model behind a umockdev video node.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/uvcvideo.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "platform/linux/LinuxUsbHost.h"
#include "platform/virtual/VirtualCamera.h"
#include "tests/platform/linux/FakeCamera.h"
#include "tests/platform/linux/Testbed.h"
#include "tests/platform/linux/UvcDriverHandler.h"

namespace zentrova::platform::linuxhost {
namespace {

using testing::AddCamera;
using testing::CameraTree;
using testing::CameraWithFirmware;
using testing::KernelGeneration;
using testing::Testbed;
using testing::UvcDriverHandler;
using virtualbus::VirtualCamera;

constexpr std::uint8_t kDeviceInfoUnit = virtualbus::cameraid::kDeviceInfoUnit;
constexpr std::uint8_t kTestDebugUnit = virtualbus::cameraid::kTestDebugUnit;
constexpr std::uint8_t kAitCustomUnit = virtualbus::cameraid::kAitCustomUnit;
constexpr std::uint8_t kPeripheralUnit = virtualbus::cameraid::kPeripheralControlUnit;
constexpr std::uint8_t kFirmwareVersion = 1;  // IXU_FIRMWARE_VERSION, 4 bytes, read only
constexpr std::uint8_t kEepromVersion = 3;    // IXU_EEPROM_VERSION, 2 bytes, read only
constexpr std::uint8_t kEepromAddress = 3;    // TXU_EEPROM_ADDRESS, 2 bytes
constexpr std::uint8_t kEepromAccess = 4;     // TXU_EEPROM_ACCESS, 1 byte
constexpr std::uint8_t kFirmwareData = 3;     // AITXU_SET_FW_DATA, 32 bytes, write only
constexpr std::uint8_t kReboot = 17;          // the reboot control, 4 bytes, write only

// Passes over root hubs and other devices by product id and opens the first match. The error code
// is dropped, so null means either no such device or a failed open; callers check for null before
// use.
std::unique_ptr<IUsbDevice> OpenCamera(LinuxUsbHost& host) {
  for (const auto& info : host.Enumerate()) {
    if (info.productId != 0x0881) continue;
    std::uint32_t error = 0;
    return host.Open(info, error);
  }
  return nullptr;
}

// Builds the setup packet of a UVC class request to a unit. Selector 3 of unit 8 gives wValue
// 0x0300 and wIndex 0x0800: both numbers sit in the high byte, and the low byte of wIndex is the
// interface.
ControlSetup ClassRequest(std::uint8_t bRequest, std::uint8_t unit, std::uint8_t selector,
                          std::uint16_t wLength) {
  ControlSetup setup;
  // SET_CUR (0x01) is the one request here that sends data to the device, 0x21; the GET requests
  // have the direction bit set, 0xA1.
  setup.bmRequestType = bRequest == 0x01 ? 0x21 : 0xA1;
  setup.bRequest = bRequest;
  setup.wValue = static_cast<std::uint16_t>(selector << 8);
  setup.wIndex = static_cast<std::uint16_t>(unit << 8);  // VideoControl is interface 0
  setup.wLength = wLength;
  return setup;
}

// Runs `step` as an unprivileged user, so an access check applies even when the tests run as
// root (a forked child drops to nobody); returns what it returned.
std::uint32_t WithoutPrivileges(Testbed& testbed, const std::function<std::uint32_t()>& step) {
  // Without root the access check already applies, so the step runs in this process and no child
  // is needed.
  if (::geteuid() != 0) return step();
  testbed.OpenToAllUsers();
  // Exit codes no crash or early exit of the child gives.
  constexpr int kPermissionDenied = 40;
  // A successful step is not reported as exit code 0, so a child that ends early with 0 cannot
  // pass for one that opened the node.
  constexpr int kOpened = 41;
  constexpr int kOther = 42;
  // The step runs in a copy of the process: what it writes through its captures, such as an
  // interface number, is lost with the child. Only the exit code comes back, reduced to not
  // permitted, success or other.
  const pid_t child = ::fork();
  if (child == 0) {
    // The group goes first, because after setuid the process no longer has the right to change it.
    // Exit code 2 becomes kError in the parent.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    // The child leaves by _exit below and never returns into the test body, so the testbed's
    // cleanup and the test report stay with the parent.
    const std::uint32_t result = step();
    ::_exit(result == usbresult::kNotPermitted ? kPermissionDenied
            : result == usbresult::kSuccess    ? kOpened
                                               : kOther);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal has no exit code. Should waitpid fail, `status` is still 0, which
  // reads as exit code 0 and ends in kError as well.
  if (!WIFEXITED(status)) return usbresult::kError;
  switch (WEXITSTATUS(status)) {
    case kPermissionDenied: return usbresult::kNotPermitted;
    case kOpened: return usbresult::kSuccess;
    default: return usbresult::kError;
  }
}

// Looks for class 0x0E (video), subclass 0x01 (VideoControl), in differently built trees. The
// result depends on both the interface and a video node below it that can be opened.
TEST(LinuxUsbDeviceOpenTest, FindsTheVideoControlInterfaceAndItsNode) {
  struct Case {
    const char* what;
    CameraTree tree;
    bool nodeLocked;
    std::uint32_t result;
    // Compared only when `result` is success; the other rows carry 0 as a filler.
    std::uint8_t number;
  };
  // A tree lists hub, interfaces, nodes as {minor, index}, and the interface the nodes hang below.
  // In the audio row the audio functions take interfaces 0 and 1, so VideoControl is number 2 and
  // its node is /dev/video0; a search that assumed interface 0 would fail here.
  const Case cases[] = {
      {"camera with uvcvideo bound", CameraTree{}, false, usbresult::kSuccess, 0},
      {"VideoControl after two audio interfaces",
       CameraTree{std::nullopt,
                  {{0, 0x01, 0x01}, {1, 0x01, 0x02}, {2, 0x0E, 0x01}, {3, 0x0E, 0x02}},
                  {{0, 0}},
                  2},
       false, usbresult::kSuccess, 2},
      {"no video interface", CameraTree{std::nullopt, {{0, 0xFF, 0x00}}, {}, 0}, false,
       usbresult::kNotFound, 0},
      {"only a VideoStreaming interface", CameraTree{std::nullopt, {{1, 0x0E, 0x02}}, {}, 1}, false,
       usbresult::kNotFound, 0},
      {"uvcvideo not bound: no node",
       CameraTree{std::nullopt, {{0, 0x0E, 0x01}, {1, 0x0E, 0x02}}, {}, 0}, false,
       usbresult::kNotFound, 0},
      {"node without access rights", CameraTree{}, true, usbresult::kNotPermitted, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets its own testbed, so no device or locked node carries over to the next. The
    // tree is added before the host enumerates.
    Testbed testbed;
    VirtualCamera camera(CameraWithFirmware());
    AddCamera(testbed, camera, c.tree);
    LinuxUsbHost host;
    auto device = OpenCamera(host);
    ASSERT_NE(device, nullptr);
    // A value no row expects, so an expected 0 has to be written by OpenInterface.
    std::uint8_t number = 0xEE;
    std::uint32_t result = 0;
    if (c.nodeLocked) {
      // Locks the metadata node as well as the capture node, so neither can be opened in place of
      // the other.
      for (const auto& node : c.tree.nodes) {
        testbed.LockNode("/dev/video" + std::to_string(node.minor));
      }
      // `number` is not checked on this path: it would be set in the child, if at all.
      result =
          WithoutPrivileges(testbed, [&] { return device->OpenInterface(0x0E, 0x01, number); });
    } else {
      result = device->OpenInterface(0x0E, 0x01, number);
    }
    EXPECT_EQ(result, c.result);
    if (c.result == usbresult::kSuccess) {
      EXPECT_EQ(number, c.number);
    }
  }
}

// Gives each test an opened VideoControl interface on the default tree, with the virtual camera
// answering the node's ioctls through the driver handler. `driver` logs the queries that reach it,
// and `camera` counts the requests and can be detached.
class LinuxUsbDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The camera has to be in the tree before OpenCamera enumerates it. A failed ASSERT in SetUp
    // keeps the test body from running, so the tests use `device` without checking it.
    AddCamera(testbed, camera, CameraTree{});
    testbed.AttachIoctl(testing::kCaptureNode, driver.Base());
    device = OpenCamera(host);
    ASSERT_NE(device, nullptr);
    std::uint8_t number = 0xEE;
    ASSERT_EQ(device->OpenInterface(0x0E, 0x01, number), usbresult::kSuccess);
    ASSERT_EQ(number, 0);
  }

  // Members are built in this order and destroyed in reverse: `driver` is built on `camera`, and
  // `device` comes from `host`, so each is declared after what it came from and goes before it.
  Testbed testbed;
  VirtualCamera camera{CameraWithFirmware()};
  UvcDriverHandler driver{camera, KernelGeneration::Linux6_12};
  LinuxUsbHost host;
  std::unique_ptr<IUsbDevice> device;
};

TEST_F(LinuxUsbDeviceTest, ReadsAnExtensionUnitControl) {
  std::uint8_t value[4] = {};
  std::uint16_t transferred = 0;
  ASSERT_EQ(device->ControlRequest(ClassRequest(0x81, kDeviceInfoUnit, kFirmwareVersion, 4), value,
                                   transferred),
            usbresult::kSuccess);
  EXPECT_EQ(transferred, 4);
  // minor, major, build (little endian) of firmware 2.2.100
  EXPECT_EQ(std::vector<std::uint8_t>(value, value + 4), (std::vector<std::uint8_t>{2, 2, 100, 0}));
  const auto queries = driver.Queries();
  // Exactly one query: neither OpenInterface in SetUp nor the read itself sent an extra one, such
  // as a length query, to the driver.
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].unit, kDeviceInfoUnit);
  EXPECT_EQ(queries[0].selector, kFirmwareVersion);
  EXPECT_EQ(queries[0].query, 0x81);
  EXPECT_EQ(queries[0].size, 4);
}

TEST_F(LinuxUsbDeviceTest, WritesAnExtensionUnitControl) {
  // Point the EEPROM window at the brand byte, then read it through the window.
  std::uint8_t address[2] = {0x21, 0x01};
  std::uint16_t transferred = 0;
  ASSERT_EQ(device->ControlRequest(ClassRequest(0x01, kTestDebugUnit, kEepromAddress, 2), address,
                                   transferred),
            usbresult::kSuccess);
  EXPECT_EQ(transferred, 2);
  // The camera itself saw the write, and saw it once.
  EXPECT_EQ(camera.Counters().setCur["TXU_EEPROM_ADDRESS"], 1u);

  // Reading through the second control shows that the address bytes arrived intact, which the
  // counter alone does not.
  std::uint8_t brand = 0;
  ASSERT_EQ(device->ControlRequest(ClassRequest(0x81, kTestDebugUnit, kEepromAccess, 1), &brand,
                                   transferred),
            usbresult::kSuccess);
  EXPECT_EQ(brand, virtualbus::kBrandZentrova);
}

// GET_LEN answers two bytes and GET_INFO one, whatever the caller asks for. The host queries the
// driver with that fixed size and zeroes the rest of a larger buffer, while `transferred` counts
// only the bytes the driver gave.
TEST_F(LinuxUsbDeviceTest, LengthAndInfoAreWidenedIntoTheCallersBuffer) {
  struct Case {
    const char* what;
    std::uint8_t bRequest;
    std::uint8_t unit;
    std::uint8_t selector;
    std::uint16_t wLength;
    std::vector<std::uint8_t> expected;
    std::uint16_t querySize;  // what the driver was asked for
  };
  // 0x85 is GET_LEN and 0x86 GET_INFO. In the first row a 4-byte control gives the length {4, 0},
  // widened to {4, 0, 0, 0}. In the info byte, bit 0 means readable and bit 1 writable, so
  // read-only is 0x01 and read-write 0x03.
  const Case cases[] = {
      {"GET_LEN into four bytes", 0x85, kDeviceInfoUnit, kFirmwareVersion, 4, {4, 0, 0, 0}, 2},
      {"GET_LEN into two bytes", 0x85, kDeviceInfoUnit, kEepromVersion, 2, {2, 0}, 2},
      {"GET_INFO of a read-only control", 0x86, kDeviceInfoUnit, kFirmwareVersion, 1, {0x01}, 1},
      {"GET_INFO of a read-write control into two bytes",
       0x86,
       kTestDebugUnit,
       kEepromAddress,
       2,
       {0x03, 0},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture's driver keeps its log across the rows, so each row checks for one more entry
    // than before.
    const std::size_t before = driver.Queries().size();
    // The filler shows whether the widened bytes were really set to 0 rather than left alone.
    std::vector<std::uint8_t> buffer(c.wLength, 0xCC);
    std::uint16_t transferred = 0;
    ASSERT_EQ(device->ControlRequest(ClassRequest(c.bRequest, c.unit, c.selector, c.wLength),
                                     buffer.data(), transferred),
              usbresult::kSuccess);
    EXPECT_EQ(buffer, c.expected);
    // For the first row min(4, 2) = 2, although all four bytes of the buffer were written.
    EXPECT_EQ(transferred, std::min(c.wLength, c.querySize));
    const auto queries = driver.Queries();
    ASSERT_EQ(queries.size(), before + 1);
    EXPECT_EQ(queries.back().size, c.querySize);
  }
}

// uvcvideo takes only a query of the control's exact size, but callers see USB behaviour: asking
// for 8 bytes of a 4-byte control gives 4, and asking for 2 gives the first 2. Writes get no such
// leeway; a wrong length there is a bad argument.
TEST_F(LinuxUsbDeviceTest, ReadWithAnotherLengthThanTheControlsIsAShortOrTruncatedTransfer) {
  std::uint8_t value[8];
  std::fill(std::begin(value), std::end(value), 0xCC);
  std::uint16_t transferred = 0;
  ASSERT_EQ(device->ControlRequest(ClassRequest(0x81, kDeviceInfoUnit, kFirmwareVersion, 8), value,
                                   transferred),
            usbresult::kSuccess);
  EXPECT_EQ(transferred, 4);
  // Bytes past the transferred count keep the caller's content, unlike the zeroed tail of a
  // widened GET_LEN or GET_INFO.
  EXPECT_EQ(std::vector<std::uint8_t>(value, value + 8),
            (std::vector<std::uint8_t>{2, 2, 100, 0, 0xCC, 0xCC, 0xCC, 0xCC}));

  ASSERT_EQ(device->ControlRequest(ClassRequest(0x81, kDeviceInfoUnit, kFirmwareVersion, 2), value,
                                   transferred),
            usbresult::kSuccess);
  EXPECT_EQ(transferred, 2);
  EXPECT_EQ(value[0], 2);
  EXPECT_EQ(value[1], 2);
}

// Separates three kinds of refusal: the camera or its descriptors do not allow the request
// (stalled), the size does not fit the control (bad argument), and UVCIOC_CTRL_QUERY has no way to
// express the request (unsupported).
TEST_F(LinuxUsbDeviceTest, DriverRefusalsBecomeResultCodes) {
  struct Case {
    const char* what;
    ControlSetup setup;
    std::uint32_t result;
  };
  // The last two rows are written out because ClassRequest cannot build them. One has wIndex
  // 0x0001, interface 1 with no unit; the other pairs GET_CUR (0x81) with the host-to-device type
  // 0x21.
  const Case cases[] = {
      {"unit the camera does not have", ClassRequest(0x81, 7, 1, 4), usbresult::kPipeStalled},
      {"selector the unit does not declare", ClassRequest(0x81, kDeviceInfoUnit, 2, 4),
       usbresult::kPipeStalled},
      {"SET_CUR on a read-only control", ClassRequest(0x01, kDeviceInfoUnit, kFirmwareVersion, 4),
       usbresult::kPipeStalled},
      {"write of the wrong length", ClassRequest(0x01, kTestDebugUnit, kEepromAddress, 3),
       usbresult::kBadArgument},
      {"request to the VideoStreaming interface",
       {0xA1, 0x81, 0x0100, 0x0001, 4},
       usbresult::kUnsupported},
      {"GET_CUR sent host to device", {0x21, 0x81, 0x0100, 0x0800, 4}, usbresult::kUnsupported},
  };
  for (const Case& c : cases) {
    std::uint8_t buffer[4] = {1, 2, 3, 4};
    // Starts at a value no transfer here gives, so the 0 below must come from the failed request
    // itself.
    std::uint16_t transferred = 0xFFFF;
    EXPECT_EQ(device->ControlRequest(c.setup, buffer, transferred), c.result) << c.what;
    EXPECT_EQ(transferred, 0) << c.what;
  }
}

TEST_F(LinuxUsbDeviceTest, ErrnoOfTheQueryIsReadAsTheDriversAnswer) {
  // Once the node is open, EACCES is the camera refusing (6.12's "wrong state"), not the node's
  // access rights.
  const std::pair<int, std::uint32_t> cases[] = {
      {EACCES, usbresult::kPipeStalled}, {EILSEQ, usbresult::kPipeStalled},
      {EPIPE, usbresult::kPipeStalled},  {ENOENT, usbresult::kPipeStalled},
      {EINVAL, usbresult::kBadArgument}, {ENODEV, usbresult::kNoDevice},
      {ETIMEDOUT, usbresult::kTimeout},  {ENOTTY, usbresult::kUnsupported},
  };
  for (const auto& [error, result] : cases) {
    // Set anew for each row; the handler then fails the query with this errno whatever the camera
    // would have answered.
    driver.FailWith(error);
    std::uint8_t value[4] = {};
    std::uint16_t transferred = 0;
    EXPECT_EQ(device->ControlRequest(ClassRequest(0x81, kDeviceInfoUnit, kFirmwareVersion, 4),
                                     value, transferred),
              result)
        << "errno " << error;
  }
}

// The camera refuses with a STALL; uvcvideo then reads the camera's request error code and
// answers with its generation's errno. The program reads a refusal either way.
TEST(LinuxUsbDeviceRefusalTest, CameraRefusalsComeBackAsTheKernelsErrnoAndReadAsAStall) {
  // Each row is sent twice, once by a plain ioctl to see the errno and once through the host to
  // see the result code. Only the errno depends on the kernel generation; the host's result and
  // the request error code must be the same on both.
  struct Case {
    const char* what;
    ControlSetup setup;
    std::vector<std::uint8_t> data;
    int errno6_1;
    int errno6_12;
    std::uint32_t result;
    // What the request error code control then answers, as far as the errno tells it.
    std::uint8_t requestError;
  };
  // The last column is 2 (wrong state) or 4 (out of range) where the errno names one cause: EILSEQ
  // and EACCES both lead to 2, ERANGE to 4. EIO stands for an invalid unit, control or request
  // alike, and EINVAL is also the driver's answer to bad arguments, so both give 0xFF, unknown.
  const Case cases[] = {
      {"firmware data outside a download (wrong state)",
       ClassRequest(0x01, kAitCustomUnit, kFirmwareData, 32), std::vector<std::uint8_t>(32), EILSEQ,
       EACCES, usbresult::kPipeStalled, 2},
      {"EEPROM write the camera fails (wrong state)",
       ClassRequest(0x01, kTestDebugUnit, kEepromAccess, 1),
       {0x5A},
       EILSEQ,
       EACCES,
       usbresult::kPipeStalled,
       2},
      {"reboot the camera refuses (wrong state)",
       ClassRequest(0x01, kPeripheralUnit, kReboot, 4),
       {1, 0, 0, 0},
       EILSEQ,
       EACCES,
       usbresult::kPipeStalled,
       2},
      {"EEPROM address past the end (out of range)",
       ClassRequest(0x01, kTestDebugUnit, kEepromAddress, 2),
       {0xFF, 0xFF},
       ERANGE,
       ERANGE,
       usbresult::kPipeStalled,
       4},
      {"GET_MIN the control does not answer (invalid request)",
       ClassRequest(0x82, kDeviceInfoUnit, kFirmwareVersion, 4), std::vector<std::uint8_t>(4), EIO,
       EIO, usbresult::kPipeStalled, 0xFF},
      {"reboot with an unknown command (invalid value)",
       ClassRequest(0x01, kPeripheralUnit, kReboot, 4),
       {2, 0, 0, 0},
       EINVAL,
       EINVAL,
       usbresult::kBadArgument,
       0xFF},
  };
  // The camera, driver and testbed are rebuilt for every row and generation, so faults used up or
  // state changed by one row cannot affect another.
  for (const KernelGeneration kernel : {KernelGeneration::Linux6_1, KernelGeneration::Linux6_12}) {
    for (const Case& c : cases) {
      const bool older = kernel == KernelGeneration::Linux6_1;
      SCOPED_TRACE(std::string(c.what) + (older ? " on 6.1" : " on 6.12"));
      Testbed testbed;
      virtualbus::CameraState state = CameraWithFirmware();
      // Two failures, because the EEPROM row writes once by the plain ioctl and once through the
      // host; with one, the second write would succeed.
      state.faults.eepromWriteFailures[0] = 2;  // the window starts at address 0
      state.faults.rebootFails = true;
      VirtualCamera camera(state);
      UvcDriverHandler driver(camera, kernel);
      AddCamera(testbed, camera, CameraTree{});
      testbed.AttachIoctl(testing::kCaptureNode, driver.Base());

      // What any program sees from the driver.
      std::vector<std::uint8_t> data = c.data;
      // Takes ClassRequest's packing apart again: wIndex 0x0800 gives unit 8 and wValue 0x0300
      // selector 3.
      uvc_xu_control_query query{};
      query.unit = static_cast<std::uint8_t>(c.setup.wIndex >> 8);
      query.selector = static_cast<std::uint8_t>(c.setup.wValue >> 8);
      query.query = c.setup.bRequest;
      query.size = c.setup.wLength;
      query.data = data.data();
      const int node = ::open(testing::kCaptureNode.c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(node, 0);
      // Cleared so that a value left by an earlier call cannot pass for the ioctl's.
      errno = 0;
      EXPECT_EQ(::ioctl(node, UVCIOC_CTRL_QUERY, &query), -1);
      EXPECT_EQ(errno, older ? c.errno6_1 : c.errno6_12);
      ::close(node);

      // What the updater's host reads from it.
      LinuxUsbHost host;
      auto device = OpenCamera(host);
      ASSERT_NE(device, nullptr);
      std::uint8_t number = 0;
      ASSERT_EQ(device->OpenInterface(0x0E, 0x01, number), usbresult::kSuccess);
      // Starts the second round from the row's own bytes, in case the first query changed the
      // buffer.
      data = c.data;
      std::uint16_t transferred = 0xFFFF;
      EXPECT_EQ(device->ControlRequest(c.setup, data.data(), transferred), c.result);
      EXPECT_EQ(transferred, 0);

      // Why, as the interface's request error code control tells it: uvcvideo takes no query
      // for entity 0, so the host answers it from the errno the driver gave.
      const ControlSetup why{0xA1, 0x81, 0x0200, number, 1};
      std::uint8_t code = 0xEE;
      // This must directly follow the refused request, since the answer describes the latest one.
      // Asking succeeds even though the request before it failed.
      EXPECT_EQ(device->ControlRequest(why, &code, transferred), usbresult::kSuccess);
      EXPECT_EQ(transferred, 1);
      EXPECT_EQ(code, c.requestError);
      // A request that goes through clears it.
      std::uint8_t version[4] = {};
      ASSERT_EQ(device->ControlRequest(ClassRequest(0x81, kDeviceInfoUnit, kFirmwareVersion, 4),
                                       version, transferred),
                usbresult::kSuccess);
      EXPECT_EQ(device->ControlRequest(why, &code, transferred), usbresult::kSuccess);
      // 0 means no error, so a caller that asks after a success does not find the older refusal.
      EXPECT_EQ(code, 0);
    }
  }
}

TEST_F(LinuxUsbDeviceTest, CameraThatLeftTheBusIsNoDevice) {
  // The interface was opened in SetUp, so the loss has to show on a node that is already open, not
  // while opening it.
  camera.Detach();
  std::uint8_t value[4] = {};
  std::uint16_t transferred = 0;
  EXPECT_EQ(device->ControlRequest(ClassRequest(0x81, kDeviceInfoUnit, kFirmwareVersion, 4), value,
                                   transferred),
            usbresult::kNoDevice);
}

TEST(LinuxUsbDeviceNodeTest, NodeWithoutTheDriverRefusesQueriesAsUnsupported) {
  // No handler: the node is a plain file, and ioctl() fails with ENOTTY.
  Testbed testbed;
  // The model only supplies the descriptors here; nothing connects it to the node's ioctls.
  VirtualCamera camera(CameraWithFirmware());
  AddCamera(testbed, camera, CameraTree{});
  LinuxUsbHost host;
  auto device = OpenCamera(host);
  ASSERT_NE(device, nullptr);
  std::uint8_t number = 0;
  // Opening succeeds because it sends no query; the missing driver shows only at the first control
  // request.
  ASSERT_EQ(device->OpenInterface(0x0E, 0x01, number), usbresult::kSuccess);
  std::uint8_t value[4] = {};
  std::uint16_t transferred = 0;
  EXPECT_EQ(device->ControlRequest(ClassRequest(0x81, kDeviceInfoUnit, kFirmwareVersion, 4), value,
                                   transferred),
            usbresult::kUnsupported);
}

}  // namespace
}  // namespace zentrova::platform::linuxhost
