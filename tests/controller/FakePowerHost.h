/*
 * Answers every USB question as an empty bus would, while the power sources come from a list the
 * test sets. A mutex guards that list, so a test may replace it while another thread reads it.
 * ScopedHost puts a host in the platform's global slot and clears the slot with null when it goes
 * out of scope.
 */
#pragma once
// A USB host with no devices whose power sources a test chooses.
#include <memory>
#include <mutex>
#include <vector>

#include "platform/UsbHost.h"

namespace zentrova::fwupdate::testing {

class FakePowerHost : public platform::IUsbHost {
 public:
  void SetPowerSources(std::vector<platform::PowerSource> sources) {
    std::lock_guard<std::mutex> lock(mutex_);
    sources_ = std::move(sources);
  }

  std::vector<platform::UsbDeviceInfo> Enumerate() override { return {}; }
  // Opening fails for whatever device is passed, with kNoDevice in the out parameter.
  std::unique_ptr<platform::IUsbDevice> Open(const platform::UsbDeviceInfo&, std::uint32_t& error) override {
    error = platform::usbresult::kNoDevice;
    return nullptr;
  }
  std::vector<std::uint8_t> ReadDescriptors(const platform::UsbDeviceInfo&) override { return {}; }
  std::unique_ptr<platform::IUsbWatch> Watch(std::function<void(const platform::UsbEvent&)>) override {
    return std::make_unique<NoWatch>();
  }
  std::vector<platform::PowerSource> PowerSources() override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy made under the lock, so the caller's list stays unchanged by a later
    // SetPowerSources.
    return sources_;
  }

 private:
  struct NoWatch : platform::IUsbWatch {};
  std::mutex mutex_;
  std::vector<platform::PowerSource> sources_;
};

// Installs the host for the lifetime of the object.
class ScopedHost {
 public:
  explicit ScopedHost(std::shared_ptr<platform::IUsbHost> host) { platform::SetHost(std::move(host)); }
  ~ScopedHost() { platform::SetHost(nullptr); }
  ScopedHost(const ScopedHost&) = delete;
  ScopedHost& operator=(const ScopedHost&) = delete;
};

}  // namespace zentrova::fwupdate::testing
