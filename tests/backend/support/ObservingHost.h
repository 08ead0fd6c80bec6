#pragma once
// A USB host that passes everything to another one (the virtual bus) and records each control
// request on the way, with the progress a sampler reads just before it; it can also fail chosen
// requests before they reach the camera.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/UsbConstants.h"
#include "platform/UsbHost.h"

namespace zentrova::fwupdate::backend::testing {

// One control request as the camera received it.
struct ControlRecord {
  platform::ControlSetup setup;
  std::vector<std::uint8_t> data;  // the payload written, or the reply read
  std::uint32_t result = 0;
  int sample = 0;  // what the observer's sampler returned just before the request
};

// UVC class requests to the VideoControl interface.
namespace uvcrequest = platform::usb::uvc;

using RequestMatch = std::function<bool(const platform::ControlSetup&)>;

// A GET_CUR, or a SET_CUR, of one extension-unit control.
RequestMatch GetCurOf(std::uint8_t unit, std::uint8_t selector);
RequestMatch SetCurOf(std::uint8_t unit, std::uint8_t selector);
// Only the `n`th request (from 1) that `match` accepts.
RequestMatch Nth(RequestMatch match, int n);

class ObservingHost : public platform::IUsbHost {
 public:
  explicit ObservingHost(std::shared_ptr<platform::IUsbHost> inner) : inner_(std::move(inner)) {}

  std::vector<platform::UsbDeviceInfo> Enumerate() override { return inner_->Enumerate(); }
  std::unique_ptr<platform::IUsbDevice> Open(const platform::UsbDeviceInfo& device,
                                             std::uint32_t& error) override;
  std::vector<std::uint8_t> ReadDescriptors(const platform::UsbDeviceInfo& device) override {
    return inner_->ReadDescriptors(device);
  }
  std::unique_ptr<platform::IUsbWatch> Watch(
      std::function<void(const platform::UsbEvent&)> callback) override {
    return inner_->Watch(std::move(callback));
  }
  std::vector<platform::PowerSource> PowerSources() override { return inner_->PowerSources(); }

  // Called before every control request; its value is stored in the request's record.
  void SetSampler(std::function<int()> sampler);
  std::vector<ControlRecord> Requests() const;
  // Makes the next `count` requests that `match` fail with `code` before they reach the camera
  // (for faults the scenario cannot express: one failed read among good ones).
  void FailNext(RequestMatch match, int count,
                std::uint32_t code = platform::usbresult::kPipeStalled);
  void ClearRequests();
  // The extension-unit requests of one kind to one unit and selector, in order.
  std::vector<ControlRecord> Xu(std::uint8_t request, std::uint8_t unit,
                                std::uint8_t selector) const;

 private:
  class Device;

  std::uint32_t Forward(platform::IUsbDevice& inner, const platform::ControlSetup& setup,
                        std::uint8_t* data, std::uint16_t& transferred);
  bool TakeFailure(const platform::ControlSetup& setup, std::uint32_t& code);

  std::shared_ptr<platform::IUsbHost> inner_;
  mutable std::mutex mutex_;
  std::function<int()> sampler_;
  RequestMatch failMatch_;
  int failCount_ = 0;
  std::uint32_t failCode_ = 0;
  std::vector<ControlRecord> requests_;
};

}  // namespace zentrova::fwupdate::backend::testing
