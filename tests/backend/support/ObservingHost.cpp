/*
 * Wraps a USB host so that control requests to the devices it opens pass through Forward, which
 * samples progress, then either answers with a planned failure or asks the real device, and
 * records the outcome. The sampler, the failure plan and the record list share one mutex, which is
 * not held during the sampler call or the device request.
 */
#include "tests/backend/support/ObservingHost.h"

namespace zentrova::fwupdate::backend::testing {

namespace {

bool IsXuRequest(const platform::ControlSetup& s, std::uint8_t request, std::uint8_t unit,
                 std::uint8_t selector) {
  // The high bytes carry the unit and the selector, so a wValue of 0x0300 means selector 3; the
  // low bytes are ignored.
  return s.bRequest == request && (s.wIndex >> 8) == unit && (s.wValue >> 8) == selector;
}

}  // namespace

RequestMatch GetCurOf(std::uint8_t unit, std::uint8_t selector) {
  return [unit, selector](const platform::ControlSetup& s) {
    return IsXuRequest(s, uvcrequest::kGetCur, unit, selector);
  };
}

RequestMatch SetCurOf(std::uint8_t unit, std::uint8_t selector) {
  return [unit, selector](const platform::ControlSetup& s) {
    return IsXuRequest(s, uvcrequest::kSetCur, unit, selector);
  };
}

RequestMatch Nth(RequestMatch match, int n) {
  // The counter is shared because copies of a std::function must go on counting together. Only
  // matching requests count, and only the nth one passes: with n = 26 the 27th match is refused,
  // so a larger failure count still fails just one request.
  return [match = std::move(match), n, seen = std::make_shared<int>(0)](
             const platform::ControlSetup& s) { return match(s) && ++*seen == n; };
}

class ObservingHost::Device : public platform::IUsbDevice {
 public:
  Device(std::unique_ptr<platform::IUsbDevice> inner, ObservingHost& host)
      : inner_(std::move(inner)), host_(host) {}
  std::uint32_t OpenInterface(std::uint8_t interfaceClass, std::uint8_t interfaceSubClass,
                              std::uint8_t& interfaceNumber) override {
    return inner_->OpenInterface(interfaceClass, interfaceSubClass, interfaceNumber);
  }
  std::uint32_t ControlRequest(const platform::ControlSetup& setup, std::uint8_t* data,
                               std::uint16_t& transferred) override {
    return host_.Forward(*inner_, setup, data, transferred);
  }

 private:
  std::unique_ptr<platform::IUsbDevice> inner_;
  // A plain reference: the host must outlive the devices it opened.
  ObservingHost& host_;
};

std::unique_ptr<platform::IUsbDevice> ObservingHost::Open(const platform::UsbDeviceInfo& device,
                                                          std::uint32_t& error) {
  auto opened = inner_->Open(device, error);
  if (!opened) return nullptr;
  return std::make_unique<Device>(std::move(opened), *this);
}

void ObservingHost::SetSampler(std::function<int()> sampler) {
  std::lock_guard<std::mutex> lock(mutex_);
  sampler_ = std::move(sampler);
}

std::vector<ControlRecord> ObservingHost::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void ObservingHost::FailNext(RequestMatch match, int count, std::uint32_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces any earlier plan rather than queueing behind it. A success code makes a request look
  // done although the device never receives it.
  failMatch_ = std::move(match);
  failCount_ = count;
  failCode_ = code;
}

void ObservingHost::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

std::vector<ControlRecord> ObservingHost::Xu(std::uint8_t request, std::uint8_t unit,
                                             std::uint8_t selector) const {
  std::vector<ControlRecord> found;
  for (const ControlRecord& record : Requests()) {
    // Bits 5 and 6 hold the request type; 0x20 keeps class requests only.
    if ((record.setup.bmRequestType & 0x60) == 0x20 &&
        IsXuRequest(record.setup, request, unit, selector)) {
      found.push_back(record);
    }
  }
  return found;
}

std::uint32_t ObservingHost::Forward(platform::IUsbDevice& inner,
                                     const platform::ControlSetup& setup, std::uint8_t* data,
                                     std::uint16_t& transferred) {
  ControlRecord record;
  record.setup = setup;
  std::function<int()> sampler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied so that the sampler runs without the lock; one that calls back into this host would
    // otherwise deadlock.
    sampler = sampler_;
  }
  if (sampler) record.sample = sampler();
  const bool toHost = (setup.bmRequestType & 0x80) != 0;
  // Outgoing bytes are known before the request, incoming ones only after it, and then just the
  // transferred count.
  if (!toHost && data != nullptr) record.data.assign(data, data + setup.wLength);
  if (TakeFailure(setup, record.result)) {
    transferred = 0;
  } else {
    record.result = inner.ControlRequest(setup, data, transferred);
  }
  if (toHost && data != nullptr) record.data.assign(data, data + transferred);
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back(std::move(record));
  return requests_.back().result;
}

bool ObservingHost::TakeFailure(const platform::ControlSetup& setup, std::uint32_t& code) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The count is tested first, so a spent plan no longer advances a counting matcher.
  if (failCount_ <= 0 || !failMatch_ || !failMatch_(setup)) return false;
  --failCount_;
  code = failCode_;
  return true;
}

}  // namespace zentrova::fwupdate::backend::testing
