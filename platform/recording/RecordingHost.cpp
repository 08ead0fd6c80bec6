/*
 * Puts itself in front of a USB host: requests go on to the inner host and, flushes aside, are
 * written down as events in one State shared by the host, its opened devices and its watch
 * callbacks. The inner call runs without the mutex and its event is appended under it afterwards,
 * except for a watch, whose event comes first. Large successful writes are folded into a piece run
 * whose hash stays open until another entry follows. Methods ending in Locked expect the caller to
 * hold the mutex. Names and masked serials are added on output only, so the kept events and
 * devices stay as they came.
 */
#include "platform/recording/RecordingHost.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "base/Sha256.h"
#include "platform/PrivateFiles.h"
#include "platform/UsbConstants.h"

namespace zentrova::platform::recording {

namespace {

// Decides whether a device seen again shares an entry with an earlier one. A difference in a
// compared field, such as another locationId, makes DeviceLocked add a second entry with its own
// index and descriptors. Serials are compared unmasked.
bool SameDevice(const UsbDeviceInfo& a, const UsbDeviceInfo& b) {
  if (a.instanceId != b.instanceId || a.vendorId != b.vendorId || a.productId != b.productId ||
      a.bcdDevice != b.bcdDevice || a.locationId != b.locationId ||
      a.serialNumber != b.serialNumber || a.productName != b.productName ||
      a.ancestors.size() != b.ancestors.size()) {
    return false;
  }
  // The sizes are equal by now, so one index serves both lists.
  for (std::size_t i = 0; i < a.ancestors.size(); ++i) {
    if (a.ancestors[i].productId != b.ancestors[i].productId) return false;
  }
  return true;
}

// The GUID of an extension unit descriptor as text: its first three groups are little-endian.
std::string GuidText(const std::uint8_t* g) {
  // For example, leading bytes 01 02 03 04 05 06 07 08 come out as 04030201-0605-0807; the last
  // eight bytes keep their order.
  const std::uint8_t ordered[16] = {g[3], g[2], g[1],  g[0],  g[5],  g[4],  g[7],  g[6],
                                    g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]};
  std::string hex = Hex(ordered, 16);
  // Sixteen bytes give 32 digits, cut into groups of 8, 4, 4, 4 and 12. NamesLocked compares this
  // text with the catalogue's guid character by character, so both must use the same letter case.
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

// Unit id -> GUID of the extension units in a device's descriptors.
std::map<std::uint8_t, std::string> ExtensionUnits(const Bytes& descriptors) {
  std::map<std::uint8_t, std::string> units;
  bool inVideoControl = false;
  // A descriptor starts with its length and its type, so two bytes must be left before they are
  // read.
  for (std::size_t offset = 0; offset + 2 <= descriptors.size();) {
    const std::uint8_t* d = descriptors.data() + offset;
    const std::size_t length = d[0];
    // A length of 0 would loop for ever, and one beyond the remaining bytes would read outside the
    // buffer. Either ends the walk, and the units found so far are kept.
    if (length < 2 || length > descriptors.size() - offset) break;
    if (d[1] == usb::kDescriptorInterface && length >= 9) {
      // Set anew by each full interface descriptor: a streaming interface uses the same
      // class-specific subtype numbers for other things, which must not be taken for units.
      inVideoControl = d[5] == usb::kClassVideo && d[6] == usb::uvc::kSubClassVideoControl;
    } else if (inVideoControl && d[1] == usb::uvc::kCsInterface && length >= 20 &&
               d[2] == usb::uvc::kVcExtensionUnit) {
      // The GUID takes bytes 4 to 19, which is why a length of at least 20 is required above. A
      // repeated unit id keeps the later GUID.
      units[d[3]] = GuidText(d + 4);
    }
    offset += length;
  }
  return units;
}

// A path that ends in a slash gives an empty name, which CheckRecordingTarget refuses.
std::string Leaf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// Save runs this before each write, so the answer is about the path at that moment and not only at
// start-up.
std::string CheckRecordingTarget(const std::string& path) {
  if (path.empty() || Leaf(path).empty()) return "the recording file has no name";
  struct stat info {};
  // lstat looks at the link itself; with stat, a link to a regular file would pass for one and the
  // check for links below could not fire.
  if (::lstat(path.c_str(), &info) != 0) {
    // ENOENT also stands for a missing directory, which passes here and is left for the write to
    // deal with.
    if (errno == ENOENT) return {};
    return path + ": " + std::strerror(errno);
  }
  if (S_ISLNK(info.st_mode))
    return path + " is a symbolic link; the recording is not written over it";
  if (!S_ISREG(info.st_mode))
    return path + " is not a regular file; the recording is not written over it";
  if (info.st_uid != ::geteuid()) {
    return path + " belongs to another user; the recording is not written over it";
  }
  return {};
}

std::string MaskSerial(const std::string& serial) {
  util::Sha256 hash;
  // The prefix goes into the hash, so the result is not the plain SHA-256 of the serial. Changing
  // it, or the number of digits kept, gives known serials new masks that no longer agree with
  // earlier recordings.
  const std::string salted = "zova-fwupdate serial " + serial;
  hash.Update(reinterpret_cast<const std::uint8_t*>(salted.data()), salted.size());
  return "masked-" + hash.HexDigest().substr(0, 16);
}

// How long a save waits for the requests that are with the camera at that moment.
constexpr std::chrono::seconds kInFlightWait{2};

// Held by shared_ptr from the host and from each opened device, so a device may outlive the host
// and still record. The mutex guards what changes in here, apart from inFlight, which is atomic
// because it is raised before the lock is taken.
struct RecordingHost::State {
  explicit State(RecordingOptions o) : options(std::move(o)) {}

  const RecordingOptions options;
  // A steady clock, so event times do not jump when the system time is set.
  const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  mutable std::mutex mutex;
  // Only appended to, so the indices kept in events and in deviceOfHandle stay valid. References
  // do not: push_back may move the elements.
  std::vector<DeviceFacts> devices;
  // A deque: the thousands of events are never moved as it grows.
  std::deque<Event> events;
  // Slot 0 is a filler that makes a handle its own index: the first successful Open finds size 1,
  // gives out handle 1 and stores its device in slot 1.
  std::vector<std::size_t> deviceOfHandle = {0};  // handle -> device; handles start at 1
  std::uint32_t watches = 0;
  // The hash of the piece run that is the last event, while it may still grow.
  std::optional<util::Sha256> runHash;
  std::size_t savedEvents = 0;
  bool saved = false;
  // Control requests sent on and not written down yet. A stop signal's save (from another
  // thread, while a request is with the camera) waits for them: the request the signal came
  // during is in the file, not lost.
  std::atomic<int> inFlight{0};
  int saving = 0;  // saves waiting for them
  std::condition_variable settled;

  double Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  // Finds the index of a device, adding an entry without descriptors when none matches. The same
  // info gives the same index again, which Open relies on when it lets go of the lock between its
  // lookups.
  std::size_t DeviceLocked(const UsbDeviceInfo& info) {
    for (std::size_t i = 0; i < devices.size(); ++i) {
      if (SameDevice(devices[i].info, info)) return i;
    }
    devices.push_back({info, {}});
    return devices.size() - 1;
  }

  // The digest of the pieces so far; the hash itself may go on.
  static std::array<std::uint8_t, 32> DigestSoFar(const util::Sha256& hash) {
    util::Sha256 copy = hash;
    return copy.Digest();
  }

  // Entries are made only here, which keeps the rule that a set runHash belongs to the last event.
  // The caller fills in the returned event before it releases the mutex. The time is that of
  // writing down: for a request, when its answer was in; for a run, its first piece.
  Event& AppendLocked(Op op) {
    // Any new entry ends the piece run before it.
    if (runHash) {
      // Must come before the new event is added, while back() is still the run.
      events.back().run.sha256 = DigestSoFar(*runHash);
      runHash.reset();
    }
    Event& event = events.emplace_back();
    event.op = op;
    event.time = Elapsed();
    return event;
  }

  // Writes down one finished control request, as an entry of its own or as a piece of a run.
  // Unlike the Locked methods it takes the mutex itself, and it lowers the count that
  // RecordingDevice::ControlRequest raised.
  void Control(std::uint32_t handle, const ControlSetup& setup, const std::uint8_t* data,
               std::uint16_t transferred, std::uint32_t result, int error) {
    const bool in = (setup.bmRequestType & usb::kDirectionIn) != 0;
    std::lock_guard<std::mutex> lock(mutex);
    // Declared after the lock and so destroyed before it: on every return the count falls after
    // the event is in and while the mutex is still held. A waiting Save can therefore neither see
    // 0 too early nor miss the wake-up.
    struct Settle {
      State& state;
      ~Settle() {
        if (--state.inFlight == 0 && state.saving > 0) state.settled.notify_all();
      }
    } settle{*this};
    // Only a large write that went through completely can be a piece. A short or failed one has a
    // result of its own to keep, so it becomes a Control entry, which also ends the run.
    const bool piece = !in && setup.wLength > kMaxPlainPayload && result == usbresult::kSuccess &&
                       transferred == setup.wLength && error == 0;
    if (piece) {
      // A write of the same setup as the run before it grows the run; the firmware download's
      // thousands of pieces become one entry.
      if (!events.empty() && events.back().op == Op::Pieces && runHash &&
          events.back().handle == handle && SameSetup(events.back().run.setup, setup)) {
        // If 4096 bytes is above kMaxPlainPayload, three such writes in a row with one setup leave
        // a single event with count 3, bytes 12288 and three piece digests, while runHash covers
        // all 12288 bytes in order.
        PieceRun& run = events.back().run;
        ++run.count;
        run.bytes += setup.wLength;
        run.pieces.push_back(PieceDigest(data, setup.wLength));
        runHash->Update(data, setup.wLength);
        return;
      }
      Event& event = AppendLocked(Op::Pieces);
      event.handle = handle;
      event.run.setup = setup;
      event.run.count = 1;
      event.run.bytes = setup.wLength;
      event.run.pieces.push_back(PieceDigest(data, setup.wLength));
      // Started only after AppendLocked, which closes an open hash into the event before the new
      // one; started earlier, this hash would end up there.
      runHash.emplace();
      runHash->Update(data, setup.wLength);
      return;
    }
    Event& event = AppendLocked(Op::Control);
    event.handle = handle;
    ControlExchange& control = event.control;
    control.setup = setup;
    control.transferred = transferred;
    control.result = result;
    // A call that succeeds can still leave an errno behind, so the value is kept only beside a
    // failure.
    control.error = result == usbresult::kSuccess ? 0 : error;
    if (in) {
      // Kept at the full wLength and not cut to transferred, since replay copies wLength bytes
      // back. A null buffer is recorded as zeros.
      if (data != nullptr) control.received.assign(data, data + setup.wLength);
      control.received.resize(setup.wLength);
    } else if (setup.wLength > kMaxPlainPayload) {
      // Only the hash of such a write is kept, which is enough for replay to recognise the same
      // bytes.
      control.sentSha256 = Sha256Of(data, setup.wLength);
    } else if (data != nullptr) {
      control.sent.assign(data, data + setup.wLength);
    } else {
      control.sent.resize(setup.wLength);
    }
  }

  // wLength counts too, so a shorter last piece does not join the run of the full-sized ones
  // before it.
  static bool SameSetup(const ControlSetup& a, const ControlSetup& b) {
    return a.bmRequestType == b.bmRequestType && a.bRequest == b.bRequest && a.wValue == b.wValue &&
           a.wIndex == b.wIndex && a.wLength == b.wLength;
  }

  // The catalogue's names of one extension unit of a device and of its controls.
  struct UnitNames {
    std::uint8_t unit = 0;
    // Points into options, which is const and lives as long as State. Null when the catalogue
    // names only controls of the unit.
    const std::string* name = nullptr;
    std::vector<std::pair<std::uint8_t, const std::string*>> controls;  // selector, name
  };

  // For each device, the names of its extension units: found once from its descriptors, not
  // again for each of its thousands of requests.
  std::vector<std::vector<UnitNames>> NamesLocked() const {
    std::vector<std::vector<UnitNames>> names(devices.size());
    for (std::size_t device = 0; device < devices.size(); ++device) {
      for (const auto& [unit, guid] : ExtensionUnits(devices[device].descriptors)) {
        UnitNames entry;
        entry.unit = unit;
        // The catalogue's last entry for a GUID is the one that counts.
        for (const auto& known : options.naming.units) {
          if (known.guid == guid) entry.name = &known.name;
        }
        for (const auto& control : options.naming.controls) {
          if (control.unitGuid == guid)
            entry.controls.emplace_back(control.selector, &control.name);
        }
        // A unit the catalogue does not know is left out; Name then finds nothing for it.
        if (entry.name != nullptr || !entry.controls.empty())
          names[device].push_back(std::move(entry));
      }
    }
    return names;
  }

  // The catalogue's names of the unit and control a class request on `handle` addresses.
  void Name(const std::vector<std::vector<UnitNames>>& names, std::uint32_t handle,
            const ControlSetup& setup, const std::string*& unitName,
            const std::string*& controlName) const {
    // Static, because its address is handed out through controlName and used after the return.
    static const std::string kErrorCodeControl = "VC_REQUEST_ERROR_CODE_CONTROL";
    // The outputs are set only on a match, so the pointers the caller put there, null in
    // SnapshotLocked and kNone in PrintLocked, stand for no name.
    if ((setup.bmRequestType & usb::kTypeMask) != usb::kTypeClass ||
        (setup.bmRequestType & usb::kRecipientMask) != usb::kRecipientInterface) {
      return;
    }
    // The high byte of wIndex is the unit and the high byte of wValue the selector: wIndex 0x0300
    // with wValue 0x0200 is selector 2 of unit 3.
    const std::uint8_t unit = setup.wIndex >> 8;
    const std::uint8_t selector = setup.wValue >> 8;
    // Unit 0 is the interface itself, whose control can be named without looking at descriptors.
    if (unit == 0) {
      if (selector == usb::uvc::kVcRequestErrorCodeControl) controlName = &kErrorCodeControl;
      return;
    }
    if (handle >= deviceOfHandle.size()) return;
    for (const UnitNames& entry : names[deviceOfHandle[handle]]) {
      if (entry.unit != unit) continue;
      if (entry.name != nullptr) unitName = entry.name;
      for (const auto& [known, name] : entry.controls) {
        if (known == selector) controlName = name;
      }
    }
  }

  // The devices as the file shows them.
  std::vector<DeviceFacts> DevicesLocked() const {
    // Masking changes this copy only; devices keeps the true serial, which SameDevice needs to
    // tell two units of one model apart.
    std::vector<DeviceFacts> shown = devices;
    if (options.maskSerials) {
      for (DeviceFacts& facts : shown) {
        if (facts.info.serialNumber) facts.info.serialNumber = MaskSerial(*facts.info.serialNumber);
      }
    }
    return shown;
  }

  Recording SnapshotLocked() const {
    Recording recording;
    recording.origin = options.origin;
    recording.devices = DevicesLocked();
    recording.events.assign(events.begin(), events.end());
    // An open run is always the last event, so back() is the one still without a digest.
    if (runHash) recording.events.back().run.sha256 = DigestSoFar(*runHash);
    const auto names = NamesLocked();
    for (Event& event : recording.events) {
      const bool run = event.op == Op::Pieces;
      if (!run && event.op != Op::Control) continue;
      const std::string* unitName = nullptr;
      const std::string* controlName = nullptr;
      Name(names, event.handle, run ? event.run.setup : event.control.setup, unitName, controlName);
      (run ? event.run.unitName : event.control.unitName) = unitName ? *unitName : "";
      (run ? event.run.controlName : event.control.controlName) = controlName ? *controlName : "";
    }
    return recording;
  }

  // The file's text, printed from the events as they are kept: nothing is copied for it.
  std::string PrintLocked() const {
    static const std::string kNone;
    RecordingPrinter printer(options.origin, events.size() * 160);
    for (const DeviceFacts& facts : DevicesLocked()) printer.AddDevice(facts);
    const auto names = NamesLocked();
    for (std::size_t i = 0; i < events.size(); ++i) {
      const Event& event = events[i];
      const bool run = event.op == Op::Pieces;
      const std::string* unitName = &kNone;
      const std::string* controlName = &kNone;
      if (run || event.op == Op::Control) {
        Name(names, event.handle, run ? event.run.setup : event.control.setup, unitName,
             controlName);
      }
      if (run && runHash && i + 1 == events.size()) {
        // The run still open: its digest so far.
        Event last = event;
        last.run.sha256 = DigestSoFar(*runHash);
        printer.AddEvent(last, *unitName, *controlName);
      } else {
        printer.AddEvent(event, *unitName, *controlName);
      }
    }
    return printer.Finish();
  }

  // Holds the mutex from the printing to the end of the write, so no event can slip in between the
  // text and the count stored with it. Requests that finish meanwhile wait in Control.
  std::string Save() {
    std::unique_lock<std::mutex> lock(mutex);
    // Bounded: a request a camera never answers must not keep a stopped run from its file.
    ++saving;
    // Waiting releases the mutex, without which Control could not add its event and lower the
    // count. After the timeout the file is written without the requests still out.
    settled.wait_for(lock, kInFlightWait, [this] { return inFlight.load() == 0; });
    --saving;
    if (std::string refused = CheckRecordingTarget(options.path); !refused.empty()) return refused;
    std::string error;
    if (!ReplaceFileAtomically(DirectoryOf(options.path), Leaf(options.path), PrintLocked(),
                               error)) {
      return error;
    }
    saved = true;
    savedEvents = events.size();
    return {};
  }
};

namespace {

// Stands between the program and one opened device. The handle ties its events to that one Open,
// also when the same device is open twice.
class RecordingDevice : public IUsbDevice {
 public:
  RecordingDevice(std::unique_ptr<IUsbDevice> inner, std::shared_ptr<RecordingHost::State> state,
                  std::uint32_t handle)
      : inner_(std::move(inner)), state_(std::move(state)), handle_(handle) {}

  std::uint32_t OpenInterface(std::uint8_t interfaceClass, std::uint8_t interfaceSubClass,
                              std::uint8_t& interfaceNumber) override {
    // Called before the lock is taken, so a slow device holds up neither the other requests nor a
    // save.
    const std::uint32_t result =
        inner_->OpenInterface(interfaceClass, interfaceSubClass, interfaceNumber);
    std::lock_guard<std::mutex> lock(state_->mutex);
    Event& event = state_->AppendLocked(Op::Interface);
    event.handle = handle_;
    event.interfaceClass = interfaceClass;
    event.interfaceSubClass = interfaceSubClass;
    event.result = result;
    // A failed call may have left interfaceNumber unset, so 0 is recorded.
    event.interfaceNumber = result == usbresult::kSuccess ? interfaceNumber : 0;
    return result;
  }

  std::uint32_t ControlRequest(const ControlSetup& setup, std::uint8_t* data,
                               std::uint16_t& transferred) override {
    // Cleared so that a value left by some earlier call is not recorded as this request's; a
    // leftover would also keep a write out of its run.
    errno = 0;
    // Raised before the request leaves, so that a Save arriving during it knows to wait.
    ++state_->inFlight;
    const std::uint32_t result = inner_->ControlRequest(setup, data, transferred);
    const int error = state_->options.keepErrno ? errno : 0;
    state_->Control(handle_, setup, data, transferred, result, error);
    // Writing the event down may have changed errno, so the request's own value is put back, or 0
    // when keepErrno is off.
    errno = error;
    return result;
  }

 private:
  std::unique_ptr<IUsbDevice> inner_;
  std::shared_ptr<RecordingHost::State> state_;
  std::uint32_t handle_;
};

// Only owns the inner watch and destroys it with itself; the recording is done in the callback
// that Watch installs.
class RecordingWatch : public IUsbWatch {
 public:
  explicit RecordingWatch(std::unique_ptr<IUsbWatch> inner) : inner_(std::move(inner)) {}

 private:
  std::unique_ptr<IUsbWatch> inner_;
};

}  // namespace

RecordingHost::RecordingHost(std::shared_ptr<IUsbHost> inner, RecordingOptions options)
    : inner_(std::move(inner)), state_(std::make_shared<State>(std::move(options))) {}

RecordingHost::~RecordingHost() {
  bool pending = false;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    pending = !state_->saved || state_->savedEvents != state_->events.size();
  }
  // Called after the block above has released the mutex, because Save locks it again and it is not
  // recursive.
  if (pending) state_->Save();
}

std::string RecordingHost::Save() { return state_->Save(); }

Recording RecordingHost::Snapshot() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->SnapshotLocked();
}

std::vector<UsbDeviceInfo> RecordingHost::Enumerate() {
  std::vector<UsbDeviceInfo> devices = inner_->Enumerate();
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::vector<std::size_t> refs;
  refs.reserve(devices.size());
  // The event keeps indices only, so a device listed in a hundred enumerations is stored once.
  for (const UsbDeviceInfo& info : devices) refs.push_back(state_->DeviceLocked(info));
  state_->AppendLocked(Op::Enumerate).devices = std::move(refs);
  return devices;
}

std::unique_ptr<IUsbDevice> RecordingHost::Open(const UsbDeviceInfo& device, std::uint32_t& error) {
  std::unique_ptr<IUsbDevice> opened = inner_->Open(device, error);
  bool known = true;
  // A device that did not open is not asked for its descriptors: known stays true.
  if (opened) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    known = !state_->devices[state_->DeviceLocked(device)].descriptors.empty();
  }
  // Read for the names of its units, once for each device; the program's own reads are
  // recorded as it makes them.
  Bytes descriptors = known ? Bytes() : inner_->ReadDescriptors(device);
  std::lock_guard<std::mutex> lock(state_->mutex);
  const std::size_t ref = state_->DeviceLocked(device);
  // The lock was released for the read, so another thread may have filled these in meanwhile; the
  // first ones stay.
  if (state_->devices[ref].descriptors.empty()) {
    state_->devices[ref].descriptors = std::move(descriptors);
  }
  Event& event = state_->AppendLocked(Op::Open);
  event.device = ref;
  if (!opened) {
    // A success code beside a null device is recorded as kError, so that the entry does not read
    // as an open that worked.
    event.result = error == usbresult::kSuccess ? usbresult::kError : error;
    return nullptr;
  }
  event.handle = static_cast<std::uint32_t>(state_->deviceOfHandle.size());
  state_->deviceOfHandle.push_back(ref);
  return std::make_unique<RecordingDevice>(std::move(opened), state_, event.handle);
}

std::vector<std::uint8_t> RecordingHost::ReadDescriptors(const UsbDeviceInfo& device) {
  std::vector<std::uint8_t> descriptors = inner_->ReadDescriptors(device);
  std::lock_guard<std::mutex> lock(state_->mutex);
  Event& event = state_->AppendLocked(Op::Descriptors);
  event.device = state_->DeviceLocked(device);
  event.descriptors = descriptors;
  // The first descriptors seen serve for naming the units; what this read returned is in its own
  // event as well.
  if (state_->devices[event.device].descriptors.empty()) {
    state_->devices[event.device].descriptors = descriptors;
  }
  return descriptors;
}

std::unique_ptr<IUsbWatch> RecordingHost::Watch(std::function<void(const UsbEvent&)> callback) {
  std::uint32_t id = 0;
  {
    // Written before the watch starts: its first event comes after it in the recording.
    std::lock_guard<std::mutex> lock(state_->mutex);
    id = ++state_->watches;
    state_->AppendLocked(Op::Watch).watch = id;
  }
  // Weak, because a shared_ptr in the callback would keep State alive for as long as the callback
  // exists.
  std::weak_ptr<State> weak = state_;
  std::unique_ptr<IUsbWatch> inner =
      inner_->Watch([weak, id, callback = std::move(callback)](const UsbEvent& usbEvent) {
        // The entry is made before the program hears of the change, so requests made by its
        // callback come later in the recording. The lock ends with this block, since that callback
        // may use this host and need the same mutex.
        if (auto state = weak.lock()) {
          std::lock_guard<std::mutex> lock(state->mutex);
          Event& event = state->AppendLocked(
              usbEvent.kind == UsbEvent::Kind::Arrival ? Op::Arrival : Op::Removal);
          event.watch = id;
          event.device = state->DeviceLocked(usbEvent.device);
        }
        callback(usbEvent);
      });
  if (!inner) return nullptr;
  return std::make_unique<RecordingWatch>(std::move(inner));
}

std::vector<PowerSource> RecordingHost::PowerSources() {
  std::vector<PowerSource> sources = inner_->PowerSources();
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->AppendLocked(Op::Power).power = sources;
  return sources;
}

// Passed through without an event, so a replay finds nothing about it in the recording.
std::string RecordingHost::FlushWrites() { return inner_->FlushWrites(); }

}  // namespace zentrova::platform::recording
