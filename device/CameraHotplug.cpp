#include "device/CameraHotplug.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <utility>
#include <vector>

#include "device/UsbId.h"
#include "platform/Dispatcher.h"
#include "platform/UsbHost.h"

namespace zentrova::util {

struct CameraHotplug::Impl {
  // Touched only on the creating thread: registration and delivery both happen there.
  std::vector<IPnpEventHandler*> handlers;
  // Where events are handed to the creating thread.
  std::shared_ptr<platform::IDispatcher> dispatcher;
  // Arrivals and removals on the host's watch thread.
  std::unique_ptr<platform::IUsbWatch> watch;

  void Deliver(bool arrival, const std::string& devicePath) {
    // A handler that (un)registers during delivery changes the list, not this round.
    const std::vector<IPnpEventHandler*> copy = handlers;
    for (IPnpEventHandler* handler : copy) {
      if (arrival) {
        handler->OnDeviceAdded(devicePath);
      } else {
        handler->OnDeviceRemoved(devicePath);
      }
    }
  }
};

CameraHotplug::CameraHotplug() : impl_(std::make_shared<Impl>()) {
  std::string error;
  platform::IUsbHost* host = platform::Host(&error);
  if (host == nullptr) {
    throw std::runtime_error(error.empty() ? "The USB bus cannot be watched"
                                           : "The USB bus cannot be watched: " + error);
  }
  impl_->dispatcher = platform::CurrentDispatcher();
  std::weak_ptr<Impl> weak = impl_;
  std::shared_ptr<platform::IDispatcher> dispatcher = impl_->dispatcher;
  // The watch reports only changes after this call, so devices present now raise nothing.
  impl_->watch = host->Watch([weak, dispatcher](const platform::UsbEvent& event) {
    const platform::UsbDeviceInfo& device = event.device;
    if (device.vendorId != kMakerVendorId) return;
    const bool arrival = event.kind == platform::UsbEvent::Kind::Arrival;
    std::string path = GenerateDevicePath(device.vendorId, device.productId, device.locationId);
    dispatcher->Post([weak, arrival, path = std::move(path)] {
      // Work posted before the provider went away finds nothing to deliver to.
      if (std::shared_ptr<Impl> impl = weak.lock()) impl->Deliver(arrival, path);
    });
  });
}

CameraHotplug::~CameraHotplug() {
  impl_->watch.reset();
  impl_->handlers.clear();
}

bool CameraHotplug::RegisterDeviceEventHandler(IPnpEventHandler* handler) {
  impl_->handlers.push_back(handler);
  return true;
}

bool CameraHotplug::UnregisterDeviceEventHandler(IPnpEventHandler* handler) {
  auto& handlers = impl_->handlers;
  const auto it = std::find(handlers.begin(), handlers.end(), handler);
  if (it == handlers.end()) return false;
  handlers.erase(it);
  return true;
}

std::string CameraHotplug::GenerateDevicePath(unsigned vendor, unsigned product,
                                              unsigned location) {
  char path[64];
  std::snprintf(path, sizeof(path), "\\\\?\\LOC_%d&VID_%04x&PID_%04x",
                static_cast<std::int32_t>(location), vendor, product);
  return path;
}

}  // namespace zentrova::util
