#pragma once
// Installs a USB host as the process's host for the lifetime of the object, and none after it.
#include <memory>

#include "platform/UsbHost.h"

namespace zentrova::platform::testing {

class ScopedHost {
 public:
  explicit ScopedHost(std::shared_ptr<IUsbHost> host) { SetHost(std::move(host)); }
  ~ScopedHost() { SetHost(nullptr); }
  ScopedHost(const ScopedHost&) = delete;
  ScopedHost& operator=(const ScopedHost&) = delete;
};

}  // namespace zentrova::platform::testing
