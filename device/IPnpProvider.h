#pragma once
// Arrival and removal events of the maker's USB devices.
#include <string>

namespace zentrova::util {

class IPnpEventHandler {
 public:
  virtual ~IPnpEventHandler() = default;
  virtual void OnDeviceAdded(const std::string& devicePath) = 0;
  virtual void OnDeviceRemoved(const std::string& devicePath) = 0;
};

class IPnpProvider {
 public:
  virtual ~IPnpProvider() = default;
  // Always true; the same handler may be registered more than once.
  virtual bool RegisterDeviceEventHandler(IPnpEventHandler* handler) = 0;
  // Removes the handler's first registration; false when it has none.
  virtual bool UnregisterDeviceEventHandler(IPnpEventHandler* handler) = 0;
};

}  // namespace zentrova::util
