/*
 * Answers a program from a recording with no device behind it. A call builds a Request,
 * AnswerLocked compares it with the event at next, advances and returns the index of the event
 * that holds the answer. Reads may be repeated more or less often than recorded; another
 * difference sets divergence, after which requests fail or come back empty. Arrivals and removals
 * are queued as the requests before them are answered, and a delivery thread hands them to the
 * callbacks. mutex guards the position and the queue, watchesMutex the callbacks; where both are
 * held, mutex is taken first.
 */
#include "platform/recording/ReplayHost.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/UsbConstants.h"

namespace zentrova::platform::recording {

namespace {

// What the program asked, in the terms of an event.
struct Request {
  Op op = Op::Enumerate;
  // Borrowed from the caller's argument, like data below, so a Request must not outlive the call
  // that built it.
  const UsbDeviceInfo* device = nullptr;  // Open, Descriptors
  std::uint32_t handle = 0;               // Interface, Control
  std::uint8_t interfaceClass = 0;
  std::uint8_t interfaceSubClass = 0;
  ControlSetup setup;                  // Control
  const std::uint8_t* data = nullptr;  // what a write sends
};

bool IsIn(const ControlSetup& setup) { return (setup.bmRequestType & usb::kDirectionIn) != 0; }

// The same five fields by which the recorder groups pieces, so a write that joined a run there
// also fits it here.
bool SameSetup(const ControlSetup& a, const ControlSetup& b) {
  return a.bmRequestType == b.bmRequestType && a.bRequest == b.bRequest && a.wValue == b.wValue &&
         a.wIndex == b.wIndex && a.wLength == b.wLength;
}

// The device the program names is the recorded one: the serial aside, which may be masked.
bool SameDevice(const UsbDeviceInfo& recorded, const UsbDeviceInfo& asked) {
  // bcdDevice and productName are not compared either; the ids and the place where the device is
  // attached decide.
  return recorded.instanceId == asked.instanceId && recorded.vendorId == asked.vendorId &&
         recorded.productId == asked.productId && recorded.locationId == asked.locationId;
}

// A read the program may repeat while it waits for an answer to change.
bool IsPoll(const Event& event) {
  // With notifications, these are the only events a replay may skip, and the only ones it may
  // answer from twice. Writes and opens are left out, because dropping or repeating one would
  // change what the device was asked to do.
  return event.op == Op::Enumerate || event.op == Op::Power || event.op == Op::Descriptors ||
         (event.op == Op::Control && IsIn(event.control.setup));
}

// Compares what was asked and not what was answered: two enumerations are the same request even
// when the second lists one device more.
bool SameRequest(const Event& a, const Event& b) {
  if (a.op != b.op) return false;
  switch (a.op) {
    case Op::Enumerate:
    case Op::Power: return true;
    case Op::Descriptors: return a.device == b.device;
    case Op::Control:
      return a.handle == b.handle && SameSetup(a.control.setup, b.control.setup) &&
             a.control.sent == b.control.sent && a.control.sentSha256 == b.control.sentSha256;
    default: return false;
  }
}

// A recorded piece digest (the first 8 bytes of its SHA-256) as hex.
std::string PieceText(std::uint64_t digest) { return HexNumber(digest, 16).substr(2); }

}  // namespace

// Shared by the host, its devices and its watches, so those may outlive the host. recording is
// const, so indices and references into it stay good for as long as State lives.
struct ReplayHost::State {
  State(Recording r, std::string n) : recording(std::move(r)), name(std::move(n)) {}

  const Recording recording;
  const std::string name;

  mutable std::mutex mutex;
  std::size_t next = 0;             // the event the next request should be
  std::uint64_t piece = 0;          // within a piece run at `next`
  // Set once an event is used up; in the middle of a piece run it still names the event before the
  // run.
  std::optional<std::size_t> last;  // the event the last request was answered from
  std::string divergence;

  // Arrivals and removals on their way to the watches, delivered by one thread in order.
  std::condition_variable wake;
  std::deque<std::pair<std::uint32_t, UsbEvent>> pending;
  std::thread delivery;
  std::atomic<std::thread::id> deliveryThread{};
  bool stopping = false;
  // The watches' callbacks; never held while one runs (a callback may ask the host).
  using Callback = std::shared_ptr<const std::function<void(const UsbEvent&)>>;
  std::mutex watchesMutex;
  std::condition_variable callbackDone;
  std::map<std::uint32_t, Callback> watches;
  // The id of the watch whose callback runs now, or 0 for none; the recorder numbers watches from
  // 1.
  std::uint32_t running = 0;

  // Ends the delivery; arrivals and removals still in the queue are dropped.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Set under the mutex: otherwise it could change between the thread's check and its sleep,
      // and the wake-up would be lost.
      stopping = true;
    }
    wake.notify_all();
    // There is no thread until a watch has been answered.
    if (!delivery.joinable()) return;
    if (std::this_thread::get_id() == delivery.get_id()) {
      delivery.detach();
    } else {
      delivery.join();
    }
  }

  // Erasing first means that Deliver finds no callback for events still in the queue; the wait
  // then covers one that is already running. A caller on another thread may free what the callback
  // uses once this has returned.
  void Unwatch(std::uint32_t id) {
    std::unique_lock<std::mutex> lock(watchesMutex);
    watches.erase(id);
    // Waits for a running callback, unless this is that callback ending its own watch.
    if (std::this_thread::get_id() == deliveryThread) return;
    callbackDone.wait(lock, [&] { return running != id; });
  }

  std::string DeviceText(std::size_t index) const {
    const UsbDeviceInfo& info = recording.devices[index].info;
    return "device " + std::to_string(index) + " (" + HexNumber(info.vendorId, 4) + ":" +
           HexNumber(info.productId, 4).substr(2) + " at " + HexNumber(info.locationId, 8) + ")";
  }

  // Describes a recorded event in the same words as RequestText, so the two halves of a message
  // can be compared. For a run the text speaks of the current piece, so index has to be next then:
  // with piece at 4 in a run of 10 it reads piece 5 of 10.
  std::string EventText(std::size_t index) const {
    const Event& event = recording.events[index];
    switch (event.op) {
      case Op::Enumerate: return "an enumeration";
      case Op::Power: return "a read of the power sources";
      case Op::Watch: return "a watch for arrivals and removals";
      case Op::Open: return "opening " + DeviceText(event.device);
      case Op::Descriptors: return "the descriptors of " + DeviceText(event.device);
      case Op::Interface:
        return "opening interface class " + std::to_string(event.interfaceClass) + " subclass " +
               std::to_string(event.interfaceSubClass) + " on handle " +
               std::to_string(event.handle);
      case Op::Control: {
        const ControlExchange& control = event.control;
        std::string text = DescribeSetup(control.setup, control.controlName);
        if (!IsIn(control.setup)) {
          text += control.sentSha256 ? " with SHA-256 " + Hex(control.sentSha256->data(), 32)
                                     : " sending " + Hex(control.sent);
        }
        return text;
      }
      case Op::Pieces:
        return "piece " + std::to_string(piece + 1) + " of " + std::to_string(event.run.count) +
               " of " + DescribeSetup(event.run.setup, event.run.controlName);
      case Op::Arrival:
      case Op::Removal: break;
    }
    return OpName(event.op);
  }

  // Names a device by its ids and location, since a Request carries no index into the recording.
  static std::string RequestText(const Request& request) {
    switch (request.op) {
      case Op::Enumerate: return "an enumeration";
      case Op::Power: return "a read of the power sources";
      case Op::Watch: return "a watch for arrivals and removals";
      case Op::Open:
      case Op::Descriptors: {
        const UsbDeviceInfo& info = *request.device;
        return std::string(request.op == Op::Open ? "opening" : "the descriptors of") + " " +
               HexNumber(info.vendorId, 4) + ":" + HexNumber(info.productId, 4).substr(2) + " at " +
               HexNumber(info.locationId, 8);
      }
      case Op::Interface:
        return "opening interface class " + std::to_string(request.interfaceClass) + " subclass " +
               std::to_string(request.interfaceSubClass) + " on handle " +
               std::to_string(request.handle);
      case Op::Control: {
        std::string text = DescribeSetup(request.setup, "");
        // Data above kMaxPlainPayload is shown as a hash, the form in which the recorder keeps it,
        // so both sides of the message read alike.
        if (!IsIn(request.setup)) {
          text +=
              request.setup.wLength > kMaxPlainPayload
                  ? " with SHA-256 " + Hex(Sha256Of(request.data, request.setup.wLength).data(), 32)
                  : " sending " + Hex(request.data, request.setup.wLength);
        }
        return text;
      }
      default: return "";
    }
  }

  // Tells whether a recorded event can answer the request. It changes nothing, so AnswerLocked can
  // try several events and Watch can ask ahead. For a run it reads the member piece, which counts
  // within the event at next, so a run may be passed in only from there.
  bool Matches(const Event& event, const Request& request) const {
    if (request.op == Op::Control && event.op == Op::Pieces) {
      // One write of the program is held against a whole run: only the digest of the piece now due
      // is compared, so the pieces must come in their recorded order.
      return event.handle == request.handle && SameSetup(event.run.setup, request.setup) &&
             PieceDigest(request.data, request.setup.wLength) == event.run.pieces[piece];
    }
    if (event.op != request.op) return false;
    switch (event.op) {
      case Op::Enumerate:
      case Op::Power:
      case Op::Watch: return true;
      case Op::Open:
      case Op::Descriptors:
        return SameDevice(recording.devices[event.device].info, *request.device);
      case Op::Interface:
        return event.handle == request.handle && event.interfaceClass == request.interfaceClass &&
               event.interfaceSubClass == request.interfaceSubClass;
      case Op::Control: {
        const ControlExchange& control = event.control;
        if (event.handle != request.handle || !SameSetup(control.setup, request.setup))
          return false;
        // A read has nothing more to compare, as its buffer is there for the answer.
        if (IsIn(control.setup)) return true;
        if (control.sentSha256) {
          // The recording holds no bytes for this write, so the request's data is hashed for the
          // comparison.
          return *control.sentSha256 == Sha256Of(request.data, request.setup.wLength);
        }
        // SameSetup has already made the lengths equal; with a length of 0 there is nothing to
        // compare.
        return request.setup.wLength == 0 ||
               std::equal(control.sent.begin(), control.sent.end(), request.data);
      }
      default: return false;
    }
  }

  // Keeps and prints only the first divergence, as later ones would mostly be its consequences. A
  // text set here also makes AnswerLocked turn down the requests that follow.
  void DivergeLocked(std::string line) {
    if (!divergence.empty()) return;
    divergence = std::move(line);
    std::fprintf(stderr, "ERROR: %s\n", divergence.c_str());
    std::fflush(stderr);
  }

  void DivergeAtLocked(const Request& request) {
    // Past the end there is no event to describe, so this case needs a message of its own.
    if (next >= recording.events.size()) {
      DivergeLocked("Replay of " + name + " ended: the recording has no event after event " +
                    std::to_string(recording.events.size()) + "; asked " + RequestText(request));
      return;
    }
    const Event& event = recording.events[next];
    // Messages count events from 1: with next at 0 this says event 1.
    std::string line = "Replay of " + name + " diverged at event " + std::to_string(next + 1);
    // The expected write with other bytes: the message gives the piece and the hashes, since the
    // two setups would read the same.
    if (event.op == Op::Pieces && request.op == Op::Control && event.handle == request.handle &&
        SameSetup(event.run.setup, request.setup)) {
      line += ", piece " + std::to_string(piece + 1) + " of " + std::to_string(event.run.count) +
              " of " + DescribeSetup(event.run.setup, event.run.controlName) +
              ": recorded a piece with SHA-256 " + PieceText(event.run.pieces[piece]) +
              "..., asked one with SHA-256 " +
              Hex(Sha256Of(request.data, request.setup.wLength).data(), 32) +
              " (the recorded run of " + std::to_string(event.run.bytes) + " bytes has SHA-256 " +
              Hex(event.run.sha256.data(), 32) + ")";
    } else {
      line += ": recorded " + EventText(next) + "; asked " + RequestText(request);
    }
    DivergeLocked(std::move(line));
  }

  // Hands the arrivals and removals at `next` to the delivery thread.
  void PassNotificationsLocked() {
    // Notifications answer no request, so next has to move past them before a request is compared
    // with it. The requests set the pace, not the recorded times: an arrival recorded between two
    // reads is queued as soon as the first read has been answered.
    while (next < recording.events.size() && IsNotification(recording.events[next].op)) {
      const Event& event = recording.events[next];
      UsbEvent usbEvent;
      usbEvent.kind = event.op == Op::Arrival ? UsbEvent::Kind::Arrival : UsbEvent::Kind::Removal;
      // Taken from the recorded devices, so a serial that was masked in the recording reaches the
      // callback masked.
      usbEvent.device = recording.devices[event.device].info;
      pending.emplace_back(event.watch, std::move(usbEvent));
      ++next;
    }
    if (!pending.empty()) wake.notify_all();
  }

  void AdvanceLocked() {
    const Event& event = recording.events[next];
    // In a run of 3 the first two writes raise piece to 1 and 2 and leave next alone; the third
    // raises it to 3, and the replay moves on with piece back at 0.
    if (event.op == Op::Pieces && ++piece < event.run.count) return;
    piece = 0;
    last = next;
    ++next;
    PassNotificationsLocked();
  }

  // The event that answers `request`, or nullopt when the replay has diverged.
  std::optional<std::size_t> AnswerLocked(const Request& request) {
    // After a divergence the recorded answers no longer belong to what the program asks, so none
    // is given and the position stays where it was.
    if (!divergence.empty()) return std::nullopt;
    // Needed for notifications at the very start of the recording; later ones were passed when the
    // event before them was answered.
    PassNotificationsLocked();
    if (next < recording.events.size() && Matches(recording.events[next], request)) {
      const std::size_t answered = next;
      AdvanceLocked();
      return answered;
    }
    // The two allowances below hold only when the last answer came from a read and no run is half
    // done.
    const bool polling = last && IsPoll(recording.events[*last]) && piece == 0;
    // The event at next was tried first, so a polling loop meets the recorded changes in order.
    // With enumerations of 0 and then 1 device followed by an open, a program that enumerates
    // three times gets 0, 1 and 1 devices; the position does not move for the third.
    if (polling && Matches(recording.events[*last], request)) return last;  // one poll more
    // One poll fewer: the recording polled on where the program went on.
    if (polling && next < recording.events.size() &&
        SameRequest(recording.events[next], recording.events[*last])) {
      const Event& polled = recording.events[*last];
      // With four recorded enumerations and then an open, a program that opens after its second
      // has the other two skipped here. Notifications between them are still queued, as they would
      // have been had it polled on.
      while (next < recording.events.size() && (SameRequest(recording.events[next], polled) ||
                                                IsNotification(recording.events[next].op))) {
        if (IsNotification(recording.events[next].op)) {
          // This moves next by itself, past all notifications in a row; another step here would
          // jump over an event.
          PassNotificationsLocked();
        } else {
          ++next;
        }
      }
      if (next < recording.events.size() && Matches(recording.events[next], request)) {
        const std::size_t answered = next;
        AdvanceLocked();
        return answered;
      }
    }
    // After skipped polls, next stands at the first event that is not one, so the message names
    // the event that really differs.
    DivergeAtLocked(request);
    return std::nullopt;
  }

  void StartDeliveryLocked() {
    // The thread starts with the first answered watch and serves the later ones too; notifications
    // queued before that wait in pending.
    if (delivery.joinable()) return;
    delivery = std::thread([this] { Deliver(); });
  }

  void Deliver() {
    // Stored by the thread itself before it runs a callback, so an Unwatch made from inside one
    // recognises the thread and does not wait for itself.
    deliveryThread = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return stopping || !pending.empty(); });
      if (stopping) return;
      auto [watch, usbEvent] = std::move(pending.front());
      pending.pop_front();
      // Released for the callback, which may call Enumerate or Open and so need mutex itself.
      lock.unlock();
      Callback callback;
      {
        // The lookup and the setting of running are one step under watchesMutex. An Unwatch comes
        // either before it, and no callback is found, or after it, and sees that it has to wait.
        std::lock_guard<std::mutex> callbacks(watchesMutex);
        const auto found = watches.find(watch);
        if (found != watches.end()) {
          // This copy of the shared_ptr keeps the function alive when the callback removes its own
          // watch while it runs.
          callback = found->second;
          running = watch;
        }
      }
      // A notification whose watch has ended is dropped here.
      if (callback) {
        (*callback)(usbEvent);
        std::lock_guard<std::mutex> callbacks(watchesMutex);
        running = 0;
        callbackDone.notify_all();
      }
      lock.lock();
    }
  }

  // Decides whether the program used up the recording. Only notifications and repeats of the last
  // read may be left; another event means that the run stopped too soon, and this is kept as the
  // divergence.
  std::string FinishLocked() {
    if (!divergence.empty()) return divergence;
    PassNotificationsLocked();
    std::size_t at = next;
    // Polls the program did not need, and notifications, may be left over.
    while (at < recording.events.size() &&
           (IsNotification(recording.events[at].op) ||
            (last && piece == 0 && IsPoll(recording.events[*last]) &&
             SameRequest(recording.events[at], recording.events[*last])))) {
      ++at;
    }
    if (at < recording.events.size()) {
      // With 10 events and at 7, the message says event 8 of 10.
      next = at;
      DivergeLocked("Replay of " + name + " ended early: the run ended before event " +
                    std::to_string(at + 1) + " of " + std::to_string(recording.events.size()) +
                    " (" + EventText(at) + ")");
    }
    return divergence;
  }
};

namespace {

// Uses the handle from the recording, by which the requests of several open devices are told apart
// just as they were recorded.
class ReplayDevice : public IUsbDevice {
 public:
  ReplayDevice(std::shared_ptr<ReplayHost::State> state, std::uint32_t handle)
      : state_(std::move(state)), handle_(handle) {}

  std::uint32_t OpenInterface(std::uint8_t interfaceClass, std::uint8_t interfaceSubClass,
                              std::uint8_t& interfaceNumber) override {
    Request request;
    request.op = Op::Interface;
    request.handle = handle_;
    request.interfaceClass = interfaceClass;
    request.interfaceSubClass = interfaceSubClass;
    std::lock_guard<std::mutex> lock(state_->mutex);
    const std::optional<std::size_t> answer = state_->AnswerLocked(request);
    // To the program a diverged replay looks like a device that has stopped answering.
    if (!answer) return usbresult::kNotResponding;
    const Event& event = state_->recording.events[*answer];
    // When the recorded call failed, the caller's interfaceNumber is left as it was.
    if (event.result == usbresult::kSuccess) interfaceNumber = event.interfaceNumber;
    return event.result;
  }

  std::uint32_t ControlRequest(const ControlSetup& setup, std::uint8_t* data,
                               std::uint16_t& transferred) override {
    transferred = 0;
    static const std::uint8_t kNothing[1] = {};
    Request request;
    request.op = Op::Control;
    request.handle = handle_;
    request.setup = setup;
    // A request without data still gets a valid pointer, because it is passed on to the comparing
    // and describing code with a length of 0.
    request.data = data != nullptr ? data : kNothing;
    // Turned down before AnswerLocked, so such a call uses up no event.
    if (setup.wLength > 0 && data == nullptr) return usbresult::kBadArgument;
    std::lock_guard<std::mutex> lock(state_->mutex);
    const std::optional<std::size_t> answer = state_->AnswerLocked(request);
    if (!answer) return usbresult::kNotResponding;
    const Event& event = state_->recording.events[*answer];
    if (event.op == Op::Pieces) {
      // The recorder puts only complete, successful writes into a run, so a piece needs no stored
      // result.
      transferred = setup.wLength;
      return usbresult::kSuccess;
    }
    const ControlExchange& control = event.control;
    if (IsIn(setup) && setup.wLength > 0) {
      // Copies all wLength bytes even when transferred is smaller, which gives back the buffer as
      // the recorder saw it.
      std::memcpy(data, control.received.data(), setup.wLength);
    }
    transferred = control.transferred;
    return control.result;
  }

 private:
  std::shared_ptr<ReplayHost::State> state_;
  std::uint32_t handle_;
};

// Ends its callback when destroyed. That can block until a running callback returns, so it must
// not be destroyed while holding a lock the callback needs.
class ReplayWatch : public IUsbWatch {
 public:
  ReplayWatch(std::shared_ptr<ReplayHost::State> state, std::uint32_t id)
      : state_(std::move(state)), id_(id) {}
  ~ReplayWatch() override { state_->Unwatch(id_); }

 private:
  std::shared_ptr<ReplayHost::State> state_;
  std::uint32_t id_;
};

// Handed out by Watch after a divergence: the program gets a watch that never reports instead of a
// null pointer.
class EmptyWatch : public IUsbWatch {};

}  // namespace

std::shared_ptr<ReplayHost> ReplayHost::Load(const std::string& path, std::string& error) {
  std::optional<Recording> recording = ReadRecording(path, error);
  if (!recording) return nullptr;
  // The path doubles as the name used in the messages.
  return std::make_shared<ReplayHost>(std::move(*recording), path);
}

ReplayHost::ReplayHost(Recording recording, std::string name)
    : state_(std::make_shared<State>(std::move(recording), std::move(name))) {}

// Ends only the delivery; State itself stays for as long as a device or a watch holds it.
ReplayHost::~ReplayHost() { state_->Stop(); }

std::string ReplayHost::Divergence() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->divergence;
}

// Belongs after the program's last request: called earlier, it takes the events not yet asked for
// as an early end, and later requests are then turned down.
std::string ReplayHost::Finish() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->FinishLocked();
}

std::vector<UsbDeviceInfo> ReplayHost::Enumerate() {
  Request request;
  request.op = Op::Enumerate;
  std::lock_guard<std::mutex> lock(state_->mutex);
  const std::optional<std::size_t> answer = state_->AnswerLocked(request);
  std::vector<UsbDeviceInfo> devices;
  // An empty list can also be a recorded answer; Divergence tells the two cases apart.
  if (!answer) return devices;
  for (const std::size_t index : state_->recording.events[*answer].devices) {
    devices.push_back(state_->recording.devices[index].info);
  }
  return devices;
}

std::unique_ptr<IUsbDevice> ReplayHost::Open(const UsbDeviceInfo& device, std::uint32_t& error) {
  Request request;
  request.op = Op::Open;
  request.device = &device;
  std::lock_guard<std::mutex> lock(state_->mutex);
  const std::optional<std::size_t> answer = state_->AnswerLocked(request);
  if (!answer) {
    error = usbresult::kNoDevice;
    return nullptr;
  }
  const Event& event = state_->recording.events[*answer];
  // The recorder numbers handles from 1 and fills one in only for an open that worked, so 0 marks
  // a failure and result holds its code.
  if (event.handle == 0) {
    error = event.result;
    return nullptr;
  }
  error = usbresult::kSuccess;
  return std::make_unique<ReplayDevice>(state_, event.handle);
}

std::vector<std::uint8_t> ReplayHost::ReadDescriptors(const UsbDeviceInfo& device) {
  Request request;
  request.op = Op::Descriptors;
  request.device = &device;
  std::lock_guard<std::mutex> lock(state_->mutex);
  const std::optional<std::size_t> answer = state_->AnswerLocked(request);
  if (!answer) return {};
  return state_->recording.events[*answer].descriptors;
}

std::unique_ptr<IUsbWatch> ReplayHost::Watch(std::function<void(const UsbEvent&)> callback) {
  Request request;
  request.op = Op::Watch;
  std::uint32_t id = 0;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // The callback is in place before the notifications after the watch are handed on.
    if (state_->divergence.empty()) state_->PassNotificationsLocked();
    const std::size_t at = state_->next;
    if (at < state_->recording.events.size() && state_->divergence.empty() &&
        state_->Matches(state_->recording.events[at], request)) {
      id = state_->recording.events[at].watch;
      // Taken while mutex is held. Deliver never holds both at once and Unwatch takes only this
      // one, so the nesting cannot deadlock.
      std::lock_guard<std::mutex> callbacks(state_->watchesMutex);
      state_->watches[id] =
          std::make_shared<const std::function<void(const UsbEvent&)>>(std::move(callback));
    }
    if (!state_->AnswerLocked(request)) return std::make_unique<EmptyWatch>();
    // mutex is still held here, so a new thread cannot take its first notification before this
    // block ends.
    state_->StartDeliveryLocked();
  }
  return std::make_unique<ReplayWatch>(state_, id);
}

std::vector<PowerSource> ReplayHost::PowerSources() {
  Request request;
  request.op = Op::Power;
  std::lock_guard<std::mutex> lock(state_->mutex);
  const std::optional<std::size_t> answer = state_->AnswerLocked(request);
  if (!answer) return {};
  return state_->recording.events[*answer].power;
}

}  // namespace zentrova::platform::recording
