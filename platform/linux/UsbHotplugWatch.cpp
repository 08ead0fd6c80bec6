#include "platform/linux/UsbHotplugWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/UniqueFd.h"
#include "platform/linux/UdevHandles.h"
#include "platform/linux/UsbEnumeration.h"

namespace zentrova::platform::linuxhost {

// Owned jointly by the watch and its thread, so a watch dropped from inside its own callback
// leaves the thread something valid to finish with.
struct UsbHotplugWatch::State {
  UdevPtr context;
  UdevMonitorPtr monitor;
  UniqueFd wake;  // an eventfd; readable once the watch is dropped
  Callback callback;
  std::atomic<bool> stopping{false};
};

std::unique_ptr<UsbHotplugWatch> UsbHotplugWatch::Start(Callback callback) {
  auto state = std::make_shared<State>();
  state->callback = std::move(callback);
  // The monitor runs on its own thread; libudev contexts are not shared across threads.
  state->context.reset(udev_new());
  if (!state->context) return nullptr;
  // "udev" rather than "kernel": events arrive after udev has created the nodes and read the
  // device, so an arrival can be opened at once.
  state->monitor.reset(udev_monitor_new_from_netlink(state->context.get(), "udev"));
  if (!state->monitor) return nullptr;
  udev_monitor* monitor = state->monitor.get();
  if (udev_monitor_filter_add_match_subsystem_devtype(monitor, "usb", "usb_device") < 0 ||
      udev_monitor_enable_receiving(monitor) < 0) {
    return nullptr;
  }
  state->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!state->wake.Valid()) return nullptr;
  return std::unique_ptr<UsbHotplugWatch>(new UsbHotplugWatch(std::move(state)));
}

UsbHotplugWatch::UsbHotplugWatch(std::shared_ptr<State> state)
    : state_(std::move(state)), thread_(&UsbHotplugWatch::Run, state_) {}

UsbHotplugWatch::~UsbHotplugWatch() {
  state_->stopping = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(state_->wake.Get(), &one, sizeof(one));
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else if (thread_.joinable()) {
    thread_.join();
  }
}

void UsbHotplugWatch::Run(std::shared_ptr<State> state) {
  pollfd fds[2] = {{udev_monitor_get_fd(state->monitor.get()), POLLIN, 0},
                   {state->wake.Get(), POLLIN, 0}};
  while (!state->stopping) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if ((fds[1].revents & POLLIN) != 0 || state->stopping) return;
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    UdevDevicePtr device(udev_monitor_receive_device(state->monitor.get()));
    if (!device) continue;
    const char* action = udev_device_get_action(device.get());
    if (action == nullptr) continue;
    UsbEvent event;
    if (std::strcmp(action, "add") == 0) {
      event.kind = UsbEvent::Kind::Arrival;
    } else if (std::strcmp(action, "remove") == 0) {
      event.kind = UsbEvent::Kind::Removal;
    } else {
      continue;  // bind, change, unbind: the device stays where it was
    }
    event.device = ReadUsbDeviceInfo(device.get());
    if (state->stopping) return;
    state->callback(event);
  }
}

}  // namespace zentrova::platform::linuxhost
