// The virtual bus: enumeration with the parent chain, opening devices, the camera's reboot as a
// removal and an arrival with the state written back to FILE, watching FILE, and the test hooks.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/virtual/VirtualBus.h"
#include "platform/virtual/VirtualCamera.h"
#include "tests/platform/virtual/CameraRequests.h"

namespace zentrova::platform::virtualbus {
namespace {

namespace fs = std::filesystem;
using namespace cameratest;

// The table hub hangs below the TV hub, so "below" and "pod" sit two hubs deep, while "cam" is a
// second root. "note" and "extra" mean nothing to the bus and have to survive a write-back.
// "below" and "cam" leave out productId and get 0x0881. The reboot test finds "cam" at index 4, so
// the order of the entries matters.
const char* kScenario = R"({
  "timeScale": 0.25,
  "powerSources": [{"capacity": 40, "charging": true}],
  "note": "a field the bus does not know",
  "devices": [
    {"id": "tv", "kind": "hub", "productId": "0x088D", "productName": "TV Hub"},
    {"id": "table", "kind": "hub", "productId": "0x088B", "parent": "tv"},
    {"id": "below", "kind": "camera", "parent": "table", "serial": "B1"},
    {"id": "pod", "kind": "device", "productId": "0x0886", "parent": "table"},
    {"id": "cam", "serial": "C1", "productName": "Corso", "video": "2.2.100",
     "ble": "3.7", "eeprom": {"version": "1.4"}, "extra": [1, 2, 3]}
  ]
})";

// Collects events from the bus's thread.
class Recorder {
 public:
  // The callback keeps a pointer to this recorder, so the recorder must outlive the watch. The
  // tests get that by declaring the recorder first: locals are destroyed in reverse order.
  std::function<void(const UsbEvent&)> Callback() {
    return [this](const UsbEvent& event) {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(event);
      changed_.notify_all();
    };
  }
  // Waits (in real time: inotify, not the updater's waits) for at least `count` events.
  std::vector<UsbEvent> WaitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before sleeping, so events that came in earlier count too. After ten
    // seconds the wait ends either way and the list may be shorter than asked for, which is why
    // callers check its size with an ASSERT before indexing.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return events_.size() >= count; });
    return events_;
  }
  std::vector<UsbEvent> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<UsbEvent> events_;
};

std::string Describe(const std::vector<UsbEvent>& events) {
  std::string text;
  for (const auto& e : events) {
    text += (e.kind == UsbEvent::Kind::Arrival ? "+" : "-") + e.device.instanceId + " ";
  }
  return text;
}

class VirtualBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    folder_ = fs::path(tmp ? tmp : "/tmp") /
              ("bus-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    path_ = folder_ / "scenario.json";
    WriteInPlace(kScenario);
  }
  void TearDown() override {
    // The bus goes first because its destructor may still write to the scenario file, which needs
    // the folder.
    bus_.reset();
    fs::remove_all(folder_);
  }

  // Truncating and writing in place lets a watcher catch the file empty or half written, while the
  // rename below swaps in a complete one. The bus has to notice both kinds of change.
  void WriteInPlace(const std::string& text) {
    std::ofstream out(path_, std::ios::trunc);
    out << text;
  }
  void WriteByRename(const std::string& text) {
    const fs::path temporary = folder_ / "next.tmp";
    { std::ofstream(temporary) << text; }
    // The temporary lies in the same folder because a rename cannot cross file systems. The braces
    // around its stream have closed it by now, so the whole text is in place before the swap.
    fs::rename(temporary, path_);
  }
  std::string Slurp() {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  nlohmann::json File() { return nlohmann::json::parse(Slurp()); }
  nlohmann::json Entry(const nlohmann::json& doc, const std::string& id) {
    for (const auto& entry : doc["devices"]) {
      if (entry["id"] == id) return entry;
    }
    return nullptr;
  }

  VirtualBus& Load() {
    std::string error;
    bus_ = VirtualBus::Load(path_, error);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed load throws,
    // which GoogleTest reports as a failure of the test.
    if (!bus_) throw std::runtime_error(error);
    return *bus_;
  }
  std::optional<UsbDeviceInfo> Find(const std::string& serialOrId) {
    for (const auto& info : bus_->Enumerate()) {
      // Instance ids have the form id@number. Keeping the "@" in the search stops "cam" from
      // matching an id that starts with "cam2". A device without a serial number is found through
      // the second half.
      if (info.serialNumber == serialOrId || info.instanceId.rfind(serialOrId + "@", 0) == 0) {
        return info;
      }
    }
    return std::nullopt;
  }

  fs::path folder_;
  fs::path path_;
  std::shared_ptr<VirtualBus> bus_;
};

TEST_F(VirtualBusTest, EnumeratesDevicesInOrderWithTheirAncestorsNearestFirst) {
  VirtualBus& bus = Load();
  const auto devices = bus.Enumerate();
  ASSERT_EQ(devices.size(), 5u);
  std::vector<std::uint16_t> products;
  std::set<std::string> instances;
  for (const auto& d : devices) {
    products.push_back(d.productId);
    instances.insert(d.instanceId);
    EXPECT_EQ(d.vendorId, ZOVA_VENDOR_ID);
  }
  EXPECT_EQ(products, (std::vector<std::uint16_t>{0x088D, 0x088B, 0x0881, 0x0886, 0x0881}));
  EXPECT_EQ(instances.size(), 5u) << "instance ids are unique";

  const auto below = *Find("B1");
  ASSERT_EQ(below.ancestors.size(), 2u);
  EXPECT_EQ(below.ancestors[0].productId, 0x088B) << "nearest first";
  EXPECT_EQ(below.ancestors[1].productId, 0x088D);
  // tv is root 1, table is its child 1 and below is child 1 of that, giving 0x14111000. cam is
  // fifth in the list but only the second root, so it gets 0x14200000.
  EXPECT_EQ(below.locationId, 0x14111000u);

  const auto cam = *Find("C1");
  EXPECT_TRUE(cam.ancestors.empty());
  EXPECT_EQ(cam.productName, "Corso");
  EXPECT_EQ(cam.bcdDevice, 0x0100);
  EXPECT_EQ(cam.locationId, 0x14200000u);
  EXPECT_EQ(devices[0].productName, "TV Hub");
  EXPECT_FALSE(devices[1].productName.has_value());

  EXPECT_DOUBLE_EQ(bus.TimeScale(), 0.25);
  const auto power = bus.PowerSources();
  ASSERT_EQ(power.size(), 1u);
  EXPECT_EQ(power[0].capacity, 40);
  EXPECT_TRUE(power[0].charging);
}

TEST_F(VirtualBusTest, OpenedCameraReachesItsModelAndOtherDevicesOnlyStandardRequests) {
  VirtualBus& bus = Load();
  const auto cam = *Find("C1");
  std::uint32_t error = 1;
  auto handle = bus.Open(cam, error);
  ASSERT_TRUE(handle);
  EXPECT_EQ(error, usbresult::kSuccess);
  std::uint8_t number = 0xFF;
  // Interfaces are asked for by class and subclass: 14 is USB video, with 1 for control and 2 for
  // streaming. The camera model has no class 3 (HID) interface, so that request finds nothing.
  EXPECT_EQ(handle->OpenInterface(14, 1, number), usbresult::kSuccess);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(handle->OpenInterface(14, 2, number), usbresult::kSuccess);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(handle->OpenInterface(3, 0, number), usbresult::kNotFound);

  std::uint8_t version[4] = {};
  std::uint16_t transferred = 0;
  ASSERT_EQ(
      handle->ControlRequest({0xA1, kGetCur, 1 << 8, WIndex(kDeviceInfo), 4}, version, transferred),
      usbresult::kSuccess);
  EXPECT_EQ(transferred, 4);
  // The reply puts the minor number in byte 0, the major in byte 1 and the build from byte 2 on.
  // For 2.2.100 both leading bytes are 2; the reboot test reads 2.3.159 back as 3, 2, 159, 0,
  // where the order shows.
  EXPECT_EQ(version[1], 2);
  EXPECT_EQ(version[2], 100);
  EXPECT_EQ(bus.ReadDescriptors(cam), bus.Camera("cam")->Descriptors());

  const auto pod = *Find("pod");
  auto podHandle = bus.Open(pod, error);
  ASSERT_TRUE(podHandle);
  EXPECT_EQ(podHandle->OpenInterface(14, 1, number), usbresult::kNotFound);
  std::uint8_t descriptor[18] = {};
  // This is the standard request for the device descriptor, which any USB device has to answer.
  // Offsets 10 and 11 hold the product id, low byte first: 0x86 and 0x08 make 0x0886.
  EXPECT_EQ(podHandle->ControlRequest({0x80, 6, 0x0100, 0, 18}, descriptor, transferred),
            usbresult::kSuccess);
  EXPECT_EQ(descriptor[10] | descriptor[11] << 8, 0x0886);
  // The very request the camera answered above must stall here, since a plain device answers
  // standard requests only.
  EXPECT_EQ(podHandle->ControlRequest({0xA1, kGetCur, 1 << 8, WIndex(kDeviceInfo), 4}, version,
                                      transferred),
            usbresult::kPipeStalled);
  const auto hubDescriptors = bus.ReadDescriptors(*Find("tv"));
  ASSERT_GE(hubDescriptors.size(), 18u);
  EXPECT_EQ(hubDescriptors[4], 9) << "a hub says so";
  EXPECT_EQ(bus.Camera("pod"), nullptr);

  UsbDeviceInfo stranger = cam;
  // Only the instance id differs from a camera that is present, so the refusal shows that devices
  // are looked up by instance and not by serial number or location.
  stranger.instanceId = "nobody@99";
  EXPECT_FALSE(bus.Open(stranger, error));
  EXPECT_EQ(error, usbresult::kNoDevice);
  EXPECT_TRUE(bus.ReadDescriptors(stranger).empty());
}

// Runs a whole main firmware download through an opened handle, as the video task does.
void Update(IUsbDevice& handle, const std::string& version) {
  // bytes is taken by value so that a read has a buffer of its own to fill; what it receives is
  // dropped.
  auto send = [&](std::uint8_t request, std::uint8_t unit, std::uint8_t selector,
                  std::vector<std::uint8_t> bytes) {
    std::uint16_t transferred = 0;
    // The top bit of a UVC request code marks a read, so GET_CUR gets type 0xA1 (device to host)
    // and SET_CUR gets 0x21 (host to device).
    const std::uint8_t type = request & 0x80 ? 0xA1 : 0x21;
    return handle.ControlRequest({type, request, static_cast<std::uint16_t>(selector << 8),
                                  WIndex(unit), static_cast<std::uint16_t>(bytes.size())},
                                 bytes.data(), transferred);
  };
  // The order is the protocol: start on selector 4, image pieces on selector 3, finalize on
  // selector 4, one status read on selector 5, and the reboot command to the peripheral unit last.
  // The reboot takes the device away, so the handle passed in is dead once this returns. A failed
  // ASSERT leaves only this function, not the test that called it.
  ASSERT_EQ(send(kSetCur, kAit, 4, kStartVideo), usbresult::kSuccess);
  std::string image = "AIT842 VERSIONMAGIC<" + version + "> and the rest of the image";
  // 96 bytes make exactly three pieces of 32. With a length that is no multiple of 32 the last
  // piece would read past the end of the image. The version between the angle brackets is the one
  // the camera reports after the reboot.
  image.resize(96, 'x');
  for (std::size_t offset = 0; offset < image.size(); offset += 32) {
    ASSERT_EQ(send(kSetCur, kAit, 3, {image.begin() + offset, image.begin() + offset + 32}),
              usbresult::kSuccess);
  }
  ASSERT_EQ(send(kSetCur, kAit, 4, kFinalizeVideo), usbresult::kSuccess);
  ASSERT_EQ(send(kGetCur, kAit, 5, {0xEE}), usbresult::kSuccess);
  ASSERT_EQ(send(kSetCur, kPeripheral, 17, {1, 0, 0, 0}), usbresult::kSuccess);
}

TEST_F(VirtualBusTest, RebootIsARemovalAndAnArrivalAndTheNewStateIsWrittenToTheFile) {
  VirtualBus& bus = Load();
  Recorder recorder;
  auto watch = bus.Watch(recorder.Callback());
  const auto before = *Find("C1");
  std::uint32_t error = 0;
  auto handle = bus.Open(before, error);
  ASSERT_TRUE(handle);
  const std::string original = Slurp();

  Update(*handle, "2.3.159");
  // Events are delivered on the bus's thread, so without the flush the two might not have reached
  // the recorder yet.
  bus.FlushEvents();
  const auto events = recorder.Events();
  ASSERT_EQ(events.size(), 2u) << Describe(events);
  EXPECT_EQ(events[0].kind, UsbEvent::Kind::Removal);
  EXPECT_EQ(events[0].device.instanceId, before.instanceId);
  EXPECT_EQ(events[1].kind, UsbEvent::Kind::Arrival);
  // The same camera comes back under a new instance id, so a handle or device info from before the
  // reboot cannot reach the new instance by mistake.
  EXPECT_NE(events[1].device.instanceId, before.instanceId);
  EXPECT_EQ(events[1].device.serialNumber, "C1");

  // The old handle is dead, the new instance is what Enumerate lists.
  std::uint8_t version[4] = {};
  std::uint16_t transferred = 0;
  const ControlSetup read{0xA1, kGetCur, 1 << 8, WIndex(kDeviceInfo), 4};
  EXPECT_EQ(handle->ControlRequest(read, version, transferred), usbresult::kNoDevice);
  std::uint8_t number = 0;
  EXPECT_EQ(handle->OpenInterface(14, 1, number), usbresult::kNoDevice);
  EXPECT_FALSE(bus.Open(before, error));
  const auto after = *Find("C1");
  EXPECT_EQ(after.instanceId, events[1].device.instanceId);
  auto fresh = bus.Open(after, error);
  ASSERT_TRUE(fresh);
  ASSERT_EQ(fresh->ControlRequest(read, version, transferred), usbresult::kSuccess);
  EXPECT_EQ(std::vector<std::uint8_t>(version, version + 4),
            (std::vector<std::uint8_t>{3, 2, 159, 0}));

  // FILE holds the new flash; everything else of it is as it was.
  const nlohmann::json doc = File();
  const nlohmann::json was = nlohmann::json::parse(original);
  EXPECT_EQ(doc["note"], was["note"]);
  EXPECT_EQ(doc["timeScale"], was["timeScale"]);
  const auto cam = Entry(doc, "cam");
  EXPECT_EQ(cam["video"], "2.3.159");
  EXPECT_EQ(cam["extra"], was["devices"][4]["extra"]);
  ASSERT_TRUE(cam.contains("lastDownload"));
  EXPECT_EQ(cam["lastDownload"]["channel"], "video");
  EXPECT_EQ(cam["lastDownload"]["bytes"], 96);
  EXPECT_EQ(Entry(doc, "below"), Entry(was, "below")) << "the other camera never changed";
  for (const auto& entry : fs::directory_iterator(folder_)) {
    EXPECT_EQ(entry.path().filename(), "scenario.json") << "no temporary file left behind";
  }

  // A new bus on the rewritten file starts with the new firmware.
  std::string loadError;
  auto reloaded = VirtualBus::Load(path_, loadError);
  ASSERT_TRUE(reloaded) << loadError;
  EXPECT_EQ(reloaded->Camera("cam")->State().video, (VideoVersion{2, 3, 159}));
  // The bus's own write is no plug event: the next event is the next change by someone else.
  nlohmann::json next = File();
  next["devices"].push_back({{"id", "late"}, {"serial", "L1"}});
  WriteByRename(next.dump());
  // The first two events are the reboot's. Had the bus taken its own write for an outside edit, an
  // extra event would stand before L1 and the serial number check would fail.
  const auto all = recorder.WaitFor(3);
  ASSERT_EQ(all.size(), 3u) << Describe(all);
  EXPECT_EQ(all[2].device.serialNumber, "L1");
}

// Writes `value` at `address` through the EEPROM window of an opened camera.
void WriteEeprom(IUsbDevice& handle, std::uint16_t address, std::uint8_t value) {
  std::uint16_t transferred = 0;
  // The address goes low byte first: 0x0121 is sent as 0x21, 0x01. Selector 3 sets it and selector
  // 4 then writes one byte there, so the two requests must keep this order.
  std::uint8_t at[2] = {static_cast<std::uint8_t>(address & 0xFF),
                        static_cast<std::uint8_t>(address >> 8)};
  ASSERT_EQ(handle.ControlRequest({0x21, kSetCur, 3 << 8, WIndex(kTestDebug), 2}, at, transferred),
            usbresult::kSuccess);
  ASSERT_EQ(
      handle.ControlRequest({0x21, kSetCur, 4 << 8, WIndex(kTestDebug), 1}, &value, transferred),
      usbresult::kSuccess);
}

TEST_F(VirtualBusTest, EepromChangesAreWrittenBackAsEepromBytes) {
  VirtualBus& bus = Load();
  std::uint32_t error = 0;
  auto handle = bus.Open(*Find("C1"), error);
  WriteEeprom(*handle, 0x0121, 0xAA);
  bus.FlushEvents();
  const auto cam = Entry(File(), "cam");
  ASSERT_TRUE(cam.contains("eepromBytes"));
  // Each byte takes two hex digits, so byte 0x121 (289) starts at character 578.
  EXPECT_EQ(cam["eepromBytes"].get<std::string>().substr(0x121 * 2, 2), "aa");
  EXPECT_EQ(cam["eeprom"]["version"], "1.4") << "the description stays beside the bytes";
  EXPECT_FALSE(Entry(File(), "below").contains("eepromBytes"));
}

TEST_F(VirtualBusTest, ByteByByteEepromWritesAllReachTheFileByTheTimeTheBusGoes) {
  {
    VirtualBus& bus = Load();
    std::uint32_t error = 0;
    auto handle = bus.Open(*Find("C1"), error);
    for (std::uint16_t address = 0x20; address < 0x120; ++address) {
      // Times 3, cut to a byte, gives each of the 256 addresses a different value, because 3 is
      // odd: 0x20 gets 0x60 and 0x11F gets 0x5D. A lost or shifted byte therefore shows.
      WriteEeprom(*handle, address, static_cast<std::uint8_t>(address * 3));
    }
    bus_.reset();  // no flush: what is pending is saved on the way out
  }
  const std::string hex = Entry(File(), "cam")["eepromBytes"];
  for (std::uint16_t address = 0x20; address < 0x120; ++address) {
    char expected[3];
    std::snprintf(expected, sizeof expected, "%02x", static_cast<std::uint8_t>(address * 3));
    ASSERT_EQ(hex.substr(address * 2, 2), expected) << address;
  }
}

// A bus kept by a static made before the bus, as the process's host slot is, goes at exit after
// everything made later. Its destructor still saves pending EEPROM bytes, and reads the
// scenario's faults again to do so; nothing it reads may be gone by then.
TEST_F(VirtualBusTest, ABusDestroyedAtExitStillSavesItsCameras) {
  nlohmann::json scenario = nlohmann::json::parse(kScenario);
  for (auto& entry : scenario["devices"]) {
    if (entry["id"] == "cam") entry["faults"] = {{"replyLength", {{"IXU_FIRMWARE_VERSION", 4}}}};
  }
  WriteInPlace(scenario.dump());
  // EXPECT_EXIT runs the block in a child process that uses the same path_, so the parent can read
  // afterwards what the child saved. std::exit destroys statics but no locals, so the handle and
  // the fixture are not torn down there and the folder stays.
  EXPECT_EXIT(
      {
        static std::shared_ptr<VirtualBus> holder;
        std::string error;
        holder = VirtualBus::Load(path_, error);
        std::uint32_t openError = 0;
        auto handle = holder->Open(
            *[&] {
              // Find() cannot serve here because it asks bus_, which this test leaves empty.
              for (const auto& info : holder->Enumerate()) {
                if (info.serialNumber == "C1") return std::optional<UsbDeviceInfo>(info);
              }
              return std::optional<UsbDeviceInfo>();
            }(),
            openError);
        WriteEeprom(*handle, 0x0040, 0x5A);
        std::exit(0);  // statics go, the bus last; the byte is still to be saved
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Entry(File(), "cam")["eepromBytes"].get<std::string>().substr(0x40 * 2, 2), "5a");
}

TEST_F(VirtualBusTest, RefusedScenarioLeavesTheFileAlone) {
  const std::string broken = R"({"devices": [{"id": "cam", "parent": "nowhere"}]})";
  WriteInPlace(broken);
  // Equal contents alone would not reveal a rewrite with the same bytes; the time stamp can.
  const auto stamp = fs::last_write_time(path_);
  std::string error;
  EXPECT_FALSE(VirtualBus::Load(path_, error));
  EXPECT_EQ(error.rfind(path_.string() + ": ", 0), 0u) << error;
  EXPECT_NE(error.find("unknown parent \"nowhere\""), std::string::npos) << error;
  EXPECT_EQ(Slurp(), broken);
  EXPECT_EQ(fs::last_write_time(path_), stamp);
}

TEST_F(VirtualBusTest, DevicesPresentAtWatchTimeRaiseNoEvents) {
  VirtualBus& bus = Load();
  Recorder recorder;
  auto watch = bus.Watch(recorder.Callback());
  bus.FlushEvents();
  EXPECT_TRUE(recorder.Events().empty());
}

TEST_F(VirtualBusTest, ChangesOfTheFileByAnotherWriterPlugAndUnplugById) {
  VirtualBus& bus = Load();
  Recorder recorder;
  auto watch = bus.Watch(recorder.Callback());
  nlohmann::json doc = nlohmann::json::parse(kScenario);

  // Another process adds a camera, written in place.
  doc["devices"].push_back({{"id", "cam2"}, {"serial", "C2"}});
  doc["powerSources"] = nlohmann::json::array();
  WriteInPlace(doc.dump());
  // This waits instead of flushing because the edit is noticed through the file system, at a time
  // the test cannot force. The in-place write also leaves the file empty for a moment, and that
  // must not count as every device leaving.
  auto events = recorder.WaitFor(1);
  ASSERT_EQ(events.size(), 1u) << Describe(events);
  EXPECT_EQ(events[0].kind, UsbEvent::Kind::Arrival);
  EXPECT_EQ(events[0].device.serialNumber, "C2");
  EXPECT_TRUE(Find("C2"));
  EXPECT_TRUE(bus.PowerSources().empty()) << "the power sources follow the file";

  // ... then removes the table hub with what hangs below it, by a rename.
  std::uint32_t openError = 0;
  // Opened while the camera is still present, since the test wants to see an existing handle die
  // with it.
  auto belowHandle = bus.Open(*Find("B1"), openError);
  ASSERT_TRUE(belowHandle);
  nlohmann::json without = nlohmann::json::array();
  for (const auto& entry : doc["devices"]) {
    // below and pod must go in the same edit: with their parent missing, the whole file would be
    // refused as naming an unknown parent.
    if (entry["id"] != "table" && entry["id"] != "below" && entry["id"] != "pod")
      without.push_back(entry);
  }
  doc["devices"] = without;
  WriteByRename(doc.dump());
  events = recorder.WaitFor(4);
  ASSERT_EQ(events.size(), 4u) << Describe(events);
  std::vector<std::string> removed;
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(events[i].kind, UsbEvent::Kind::Removal);
    removed.push_back(events[i].device.instanceId.substr(0, events[i].device.instanceId.find('@')));
  }
  EXPECT_EQ(removed.back(), "table") << "a hub leaves after what was below it";
  // The order among the two children is left open, hence a set; only the hub's last place is
  // fixed.
  EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()),
            (std::set<std::string>{"table", "below", "pod"}));
  EXPECT_EQ(bus.Enumerate().size(), 3u);
  std::uint8_t descriptor[18];
  std::uint16_t transferred = 0;
  EXPECT_EQ(belowHandle->ControlRequest({0x80, 6, 0x0100, 0, 18}, descriptor, transferred),
            usbresult::kNoDevice)
      << "a handle on a camera that left the file";

  // A broken edit changes nothing; the next good one is taken.
  WriteInPlace("{ half written");
  doc["devices"].push_back({{"id", "pod2"}, {"kind", "device"}, {"productId", 7}});
  WriteInPlace(doc.dump());
  // That the fifth event is pod2's arrival also shows that the broken text raised nothing, as four
  // had come before it.
  events = recorder.WaitFor(5);
  ASSERT_EQ(events.size(), 5u) << Describe(events);
  EXPECT_EQ(events[4].kind, UsbEvent::Kind::Arrival);
  EXPECT_EQ(events[4].device.productId, 7);
}

TEST_F(VirtualBusTest, PlugUnplugAndReplugHooks) {
  VirtualBus& bus = Load();
  Recorder recorder;
  auto watch = bus.Watch(recorder.Callback());
  std::string error;
  ASSERT_TRUE(bus.Plug(R"({"id": "extra", "parent": "table", "serial": "X1"})", error)) << error;
  EXPECT_FALSE(bus.Plug(R"({"id": "extra"})", error)) << "already on the bus";
  EXPECT_FALSE(bus.Plug(R"({"id": "x2", "parent": "pod"})", error)) << "a pod is no hub";
  EXPECT_FALSE(bus.Plug(R"({"id": "x3", "kind": "toaster"})", error));
  EXPECT_FALSE(bus.Plug("{", error));
  const auto extra = *Find("X1");
  EXPECT_EQ(extra.ancestors.size(), 2u);
  // table is at 0x14110000 and below and pod hold its places 1 and 2, so extra gets 3 as the next
  // digit.
  EXPECT_EQ(extra.locationId, 0x14113000u) << "the next free port of the table hub";

  // Unplugging a hub takes everything below it along: extra, below, pod, table and tv leave, and
  // only cam stays.
  EXPECT_TRUE(bus.Unplug("tv"));
  EXPECT_FALSE(bus.Unplug("tv"));
  EXPECT_EQ(bus.Enumerate().size(), 1u);
  EXPECT_FALSE(bus.Replug("table")) << "its hub is gone";
  // Replug brings back one device and not its children, so after these two calls below, pod and
  // extra are still away. The parent has to be there first.
  EXPECT_TRUE(bus.Replug("tv"));
  EXPECT_TRUE(bus.Replug("table"));
  bus.FlushEvents();
  const auto events = recorder.Events();
  // +extra, five removals (children first), +tv, +table.
  ASSERT_EQ(events.size(), 8u) << Describe(events);
  EXPECT_EQ(events[0].kind, UsbEvent::Kind::Arrival);
  for (std::size_t i = 1; i <= 5; ++i) EXPECT_EQ(events[i].kind, UsbEvent::Kind::Removal) << i;
  EXPECT_EQ(events[5].device.instanceId.rfind("tv@", 0), 0u);
  EXPECT_EQ(events[6].device.instanceId.rfind("tv@", 0), 0u);
  EXPECT_EQ(events[7].device.instanceId.rfind("table@", 0), 0u);
  EXPECT_EQ(Slurp(), kScenario) << "hooks never write FILE";
}

TEST_F(VirtualBusTest, CameraThatLeavesMidDownloadIsARemovalUntilReplugged) {
  WriteInPlace(R"({"devices": [{"id": "cam", "faults": {"unplugAfterChunks": 2}}]})");
  VirtualBus& bus = Load();
  Recorder recorder;
  auto watch = bus.Watch(recorder.Callback());
  std::uint32_t error = 0;
  auto handle = bus.Open(bus.Enumerate().at(0), error);
  std::uint16_t transferred = 0;
  std::vector<std::uint8_t> start = kStartVideo;
  handle->ControlRequest({0x21, kSetCur, 4 << 8, WIndex(kAit), 8}, start.data(), transferred);
  std::uint8_t piece[32] = {};
  const ControlSetup chunk{0x21, kSetCur, 3 << 8, WIndex(kAit), 32};
  EXPECT_EQ(handle->ControlRequest(chunk, piece, transferred), usbresult::kSuccess);
  EXPECT_EQ(handle->ControlRequest(chunk, piece, transferred), usbresult::kSuccess);
  // The fault lets two pieces through, so the third finds the camera gone.
  EXPECT_EQ(handle->ControlRequest(chunk, piece, transferred), usbresult::kNoDevice);
  bus.FlushEvents();
  ASSERT_EQ(recorder.Events().size(), 1u);
  EXPECT_EQ(recorder.Events()[0].kind, UsbEvent::Kind::Removal);
  EXPECT_TRUE(bus.Enumerate().empty());
  EXPECT_TRUE(bus.Replug("cam"));
  ASSERT_EQ(bus.Enumerate().size(), 1u);
  EXPECT_TRUE(bus.Open(bus.Enumerate()[0], error));
}

TEST_F(VirtualBusTest, DestroyedWatchGetsNoMoreEvents) {
  VirtualBus& bus = Load();
  Recorder first, second;
  auto watchFirst = bus.Watch(first.Callback());
  auto watchSecond = bus.Watch(second.Callback());
  ASSERT_TRUE(bus.Unplug("cam"));
  bus.FlushEvents();
  // Dropped after the flush, so first has already received the removal but misses the arrival: one
  // event against two.
  watchFirst.reset();
  ASSERT_TRUE(bus.Replug("cam"));
  bus.FlushEvents();
  EXPECT_EQ(first.Events().size(), 1u);
  EXPECT_EQ(second.Events().size(), 2u);
}

TEST_F(VirtualBusTest, WriteBackThroughALinkReplacesTheFileNotTheLink) {
  const fs::path link = folder_ / "link.json";
  fs::create_symlink(path_, link);
  std::string error;
  // The bus is opened through the link, so the fixture's Load(), which uses path_, does not fit.
  // Renaming a new file onto the link's own name would replace the link and leave the real file
  // old, so the link has to be resolved before the write.
  bus_ = VirtualBus::Load(link, error);
  ASSERT_TRUE(bus_) << error;
  std::uint32_t openError = 0;
  auto handle = bus_->Open(*Find("C1"), openError);
  Update(*handle, "2.3.7");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Entry(File(), "cam")["video"], "2.3.7");
}

// The camera with serial C1 of `bus`, opened.
std::unique_ptr<IUsbDevice> OpenC1(VirtualBus& bus) {
  // Takes the bus as an argument, unlike Find(), because the two-bus test keeps its buses outside
  // the fixture. Null comes back when no C1 is present or when it cannot be opened.
  for (const auto& info : bus.Enumerate()) {
    std::uint32_t error = 0;
    if (info.serialNumber == "C1") return bus.Open(info, error);
  }
  return nullptr;
}

TEST_F(VirtualBusTest, TwoBusesOnOneFileWriteBackOnlyTheirOwnCamerasChanges) {
  // Two processes on one scenario: the first updates the main firmware; the second still holds
  // the camera as it was and then changes an EEPROM byte.
  std::string error;
  auto first = VirtualBus::Load(path_, error);
  ASSERT_TRUE(first) << error;
  auto second = VirtualBus::Load(path_, error);
  ASSERT_TRUE(second) << error;
  auto firstHandle = OpenC1(*first);
  auto secondHandle = OpenC1(*second);
  ASSERT_TRUE(firstHandle && secondHandle);

  Update(*firstHandle, "2.3.159");
  EXPECT_EQ(first->FlushWrites(), "");
  WriteEeprom(*secondHandle, 0x0121, 0xAA);
  EXPECT_EQ(second->FlushWrites(), "");
  auto cam = Entry(File(), "cam");
  // The second bus still holds 2.2.100 but never changed it, so its save carries only the EEPROM
  // byte.
  EXPECT_EQ(cam["video"], "2.3.159") << "the second bus's old view is not written back";
  EXPECT_EQ(cam["eepromBytes"].get<std::string>().substr(0x121 * 2, 2), "aa");

  // The first bus's next reboot keeps the second one's EEPROM byte.
  firstHandle = OpenC1(*first);
  ASSERT_TRUE(firstHandle);
  Update(*firstHandle, "2.3.160");
  EXPECT_EQ(first->FlushWrites(), "");
  cam = Entry(File(), "cam");
  EXPECT_EQ(cam["video"], "2.3.160");
  EXPECT_EQ(cam["eepromBytes"].get<std::string>().substr(0x121 * 2, 2), "aa");
  EXPECT_EQ(cam["ble"], "3.7");
  EXPECT_EQ(File()["note"], "a field the bus does not know");
}

TEST_F(VirtualBusTest, AFailedSaveIsToldUntilASaveSucceedsAndPrintedWhenNobodyAsked) {
  VirtualBus& bus = Load();
  auto handle = OpenC1(bus);
  ASSERT_TRUE(handle);
  EXPECT_EQ(bus.FlushWrites(), "") << "nothing to save";
  fs::remove(path_);
  fs::create_directory(path_);  // FILE cannot be replaced by a file now
  Update(*handle, "2.3.159");
  const std::string fault = "virtual USB bus: " + path_.string() +
                            ": cannot write the camera's state back (Is a directory)";
  EXPECT_EQ(bus.FlushWrites(), fault);
  EXPECT_EQ(bus.FlushWrites(), fault) << "still not saved";

  // With the file back, the next save holds the new firmware as well.
  fs::remove(path_);
  WriteInPlace(kScenario);
  handle = OpenC1(bus);
  ASSERT_TRUE(handle);
  // This write sets off a new save. The firmware version, still unsaved from the reboot, goes in
  // along with the byte.
  WriteEeprom(*handle, 0x0121, 0xAA);
  EXPECT_EQ(bus.FlushWrites(), "");
  EXPECT_EQ(Entry(File(), "cam")["video"], "2.3.159");

  // A failure no run asked about is printed as the bus goes.
  fs::remove(path_);
  fs::create_directory(path_);
  WriteEeprom(*handle, 0x0122, 0x55);
  ::testing::internal::CaptureStderr();
  // No FlushWrites follows the last EEPROM write, so its failure was told to nobody and is printed
  // while the bus is destroyed. Comparing all of stderr shows that the line appears exactly once.
  bus_.reset();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), fault + "\n");
}

TEST(VirtualBusText, BusFromTextHasNoFileToWrite) {
  std::string error;
  auto bus = VirtualBus::FromText(R"({"timeScale": 0, "devices": [{"id": "cam"}]})", error);
  ASSERT_TRUE(bus) << error;
  EXPECT_DOUBLE_EQ(bus->TimeScale(), 0.0);
  ASSERT_EQ(bus->Enumerate().size(), 1u);
  EXPECT_FALSE(VirtualBus::FromText(R"({"devices": [{"id": "cam", "kind": "x"}]})", error));
  // With no path to name, messages begin with "scenario: " instead.
  EXPECT_EQ(error.rfind("scenario: ", 0), 0u) << error;
}

}  // namespace
}  // namespace zentrova::platform::virtualbus
