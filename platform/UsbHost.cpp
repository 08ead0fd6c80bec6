#include "platform/UsbHost.h"

#include <mutex>

namespace zentrova::platform {

namespace {

struct HostSlot {
  std::mutex mutex;
  std::shared_ptr<IUsbHost> host;
  std::string error = "no USB host has been chosen";
};

// Built on first use, so a call during static initialization finds it ready.
HostSlot& Slot() {
  static HostSlot slot;
  return slot;
}

}  // namespace

IUsbHost* Host(std::string* error) {
  HostSlot& slot = Slot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  if (!slot.host && error != nullptr) *error = slot.error;
  // The lock covers only the lookup: the raw pointer shares no ownership, so it must not be used
  // after SetHost replaces the host.
  return slot.host.get();
}

void SetHost(std::shared_ptr<IUsbHost> host, std::string error) {
  HostSlot& slot = Slot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  slot.host = std::move(host);
  slot.error = slot.host ? std::string() : std::move(error);
}

}  // namespace zentrova::platform
