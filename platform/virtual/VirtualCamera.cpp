/*
 * Wraps a camera's control state and its request router behind one mutex, so that several threads
 * can drive the same camera. Both public request calls end in one dispatcher, which lets the
 * router answer, applies the effects to presence and instance under the lock, and runs the change
 * handler, the signal and the hold wait only after releasing it. Reboots and re-plugs share one
 * restart step, which keeps control state, router and instance number in line with each other.
 */
#include "platform/virtual/VirtualCamera.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <mutex>

#include "platform/virtual/CameraRequestRouter.h"

namespace zentrova::platform::virtualbus {

namespace {

// Opening a FIFO for reading waits for its writer; reading it then waits for the writer to close.
void WaitOnHold(const std::string& path) {
  int fd;
  // A signal caught while the open is blocked ends it with EINTR; retrying keeps the hold in
  // force.
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  // A hold that cannot be opened is reported and skipped, so the request still returns its result.
  if (fd < 0) {
    std::fprintf(stderr, "virtual camera: cannot wait on the hold %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return;
  }
  char buffer[64];
  for (;;) {
    // The bytes are thrown away: only end of file, which comes once the last writer has closed, or
    // an error other than EINTR ends the wait.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  ::close(fd);
}

}  // namespace

struct VirtualCamera::Impl {
  explicit Impl(CameraState state) : controls(std::move(state)), router(controls) {}

  // Boots again as a new instance, running the firmware staged by a finished download.
  void Restart() {
    controls.Boot();
    router.Reset();
    ++instance;
  }

  mutable std::mutex mutex;
  // Must stay declared before the router, whose constructor is handed this object: members are
  // built in declaration order.
  CameraControlState controls;
  CameraRequestRouter router;
  std::uint64_t instance = 1;
  bool present = true;
  std::function<void(CameraChange)> handler;
};

VirtualCamera::VirtualCamera(CameraState state) : impl_(std::make_unique<Impl>(std::move(state))) {}

VirtualCamera::~VirtualCamera() = default;

std::vector<std::uint8_t> VirtualCamera::Descriptors() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->router.Descriptors();
}

std::uint32_t VirtualCamera::HandleControl(const ControlSetup& setup, std::uint8_t* data,
                                           std::uint16_t& transferred) {
  return Dispatch(std::nullopt, setup, data, transferred);
}

std::uint32_t VirtualCamera::HandleControlFor(std::uint64_t instance, const ControlSetup& setup,
                                              std::uint8_t* data, std::uint16_t& transferred) {
  return Dispatch(instance, setup, data, transferred);
}

std::uint32_t VirtualCamera::Dispatch(std::optional<std::uint64_t> instance,
                                      const ControlSetup& setup, std::uint8_t* data,
                                      std::uint16_t& transferred) {
  // Filled under the lock and acted on after it: the handler may call back into the camera, whose
  // mutex is not recursive, and a hold can block for as long as its writer likes.
  std::vector<CameraChange> changes;
  std::function<void(CameraChange)> handler;
  std::uint32_t result;
  int signal = 0;
  std::string hold;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Zeroed before the presence check, so that a kNoDevice answer reports no bytes moved.
    transferred = 0;
    if (!impl_->present || (instance && *instance != impl_->instance)) return usbresult::kNoDevice;
    ControlEffects effects;
    result = impl_->router.Handle(setup, data, transferred, effects);
    // When a request both reboots and leaves, the camera restarts (instance 1 becomes 2) but only
    // Left is reported; a later Attach() restarts it again as instance 3.
    if (effects.reboot) impl_->Restart();
    if (effects.leave) {
      impl_->present = false;
      changes.push_back(CameraChange::Left);
    } else if (effects.reboot) {
      changes.push_back(CameraChange::Rebooted);
    }
    if (effects.eepromChanged) changes.push_back(CameraChange::EepromChanged);
    // Copied under the lock, so SetChangeHandler on another thread cannot replace it during the
    // calls below. A replaced handler can therefore still be called once by a request already past
    // this point.
    if (!changes.empty()) handler = impl_->handler;
    signal = impl_->router.TakeSignal();
    hold = impl_->router.TakeHold();
  }
  if (handler) {
    for (CameraChange change : changes) handler(change);
  }
  // To the process, not this thread, as a user's kill would send it.
  if (signal != 0) ::kill(::getpid(), signal);
  // Comes last, so state changes and their reports are complete while the caller is still kept
  // waiting for its result.
  if (!hold.empty()) WaitOnHold(hold);
  return result;
}

std::uint64_t VirtualCamera::Instance() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->instance;
}

bool VirtualCamera::Present() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->present;
}

void VirtualCamera::Attach() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Without this check, attaching a present camera would start a new instance and cut off the
  // handles open on the current one.
  if (impl_->present) return;
  impl_->present = true;
  // A power cycle boots like a reboot: flashed firmware runs, a half download is gone.
  impl_->Restart();
}

void VirtualCamera::Detach() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // The instance number stays as it is; requests fail on the presence flag until Attach() makes a
  // new instance.
  impl_->present = false;
}

void VirtualCamera::SetChangeHandler(std::function<void(CameraChange)> handler) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

CameraState VirtualCamera::State() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->controls.State();
}

CameraCounters VirtualCamera::Counters() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // One lock covers all the reads, so the counters belong to the same moment and no request lands
  // between two of them.
  CameraCounters counters;
  counters.requests = impl_->router.Requests();
  counters.stalls = impl_->router.Stalls();
  counters.chunks = impl_->controls.Chunks();
  counters.statusReads = impl_->controls.StatusReads();
  counters.eepromWrites = impl_->controls.EepromWrites();
  counters.reboots = impl_->controls.Reboots();
  counters.getCur = impl_->router.GetCurCounts();
  counters.setCur = impl_->router.SetCurCounts();
  return counters;
}

bool VirtualCamera::EepromChanged() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->controls.EepromChanged();
}

}  // namespace zentrova::platform::virtualbus
