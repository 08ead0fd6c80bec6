#pragma once
// Routes a request on the camera's default pipe: standard requests to the standard device, class
// requests to the VideoControl interface (its request error code control and the extension
// units' controls) or the VideoStreaming interface (probe and commit); anything else stalls.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/UsbHost.h"
#include "platform/virtual/CameraControlState.h"
#include "platform/virtual/CameraDescriptors.h"
#include "platform/virtual/StandardDevice.h"

namespace zentrova::platform::virtualbus {

class CameraRequestRouter {
 public:
  // Serves the descriptors of `controls`' state and its controls; it must outlive the router.
  explicit CameraRequestRouter(CameraControlState& controls);
  CameraRequestRouter(const CameraRequestRouter&) = delete;
  CameraRequestRouter& operator=(const CameraRequestRouter&) = delete;

  // kSuccess, or kPipeStalled for a refused request (the reason kept for the request error code
  // control); kBadArgument when `data` is missing for wLength bytes.
  std::uint32_t Handle(const ControlSetup& setup, std::uint8_t* data, std::uint16_t& transferred,
                       ControlEffects& effects);
  // The device descriptor followed by the configuration descriptor.
  std::vector<std::uint8_t> Descriptors() const { return standard_.Descriptors(); }
  // A boot: unconfigured, the default streaming parameters, no request error.
  void Reset();
  // The signal the scenario's signalAt hook asks for now that its request has been answered
  // (once in the camera's life); 0 for none.
  int TakeSignal() { return std::exchange(pendingSignal_, 0); }
  // The FIFO of the hook's hold, once, when its request has been answered; empty for none.
  std::string TakeHold() { return std::exchange(pendingHold_, {}); }

  std::uint64_t Requests() const { return requests_; }
  std::uint64_t Stalls() const { return stalls_; }
  // Control name -> GET_CUR and SET_CUR requests, for the controls that had any.
  std::map<std::string, std::uint64_t> GetCurCounts() const;
  std::map<std::string, std::uint64_t> SetCurCounts() const;

 private:
  std::uint32_t ClassRequest(const ControlSetup& setup, std::uint8_t* data,
                             std::uint16_t& transferred, ControlEffects& effects);
  std::uint32_t ControlInterfaceRequest(const ControlSetup& setup, std::uint8_t* data,
                                        std::uint16_t& transferred);
  std::uint32_t StreamingRequest(const ControlSetup& setup, std::uint8_t* data,
                                 std::uint16_t& transferred);
  std::uint32_t UnitRequest(ControlId id, const ControlSetup& setup, std::uint8_t* data,
                            std::uint16_t& transferred, ControlEffects& effects);
  std::uint16_t ReplyLength(ControlId id) const { return replyLengths_[IndexOf(id)]; }
  // Arms the signal hook when this GET_CUR or SET_CUR is the one it waits for.
  void CountForSignal(ControlId id, bool isWrite);
  std::uint32_t Refuse(std::uint8_t error) {
    requestError_ = error;
    return usbresult::kPipeStalled;
  }

  CameraControlState& controls_;
  StandardDevice standard_;
  std::array<std::uint16_t, kControlCount> replyLengths_{};  // the catalogue's, or a fault's
  std::uint8_t requestError_ = usb::uvc::kErrorNone;
  StreamingParameters probe_ = DefaultProbe();
  StreamingParameters commit_ = DefaultProbe();
  std::uint64_t requests_ = 0;
  std::uint64_t stalls_ = 0;
  std::array<std::uint64_t, kControlCount> getCurCount_{};
  std::array<std::uint64_t, kControlCount> setCurCount_{};
  int pendingSignal_ = 0;
  std::string pendingHold_;
  bool signalSent_ = false;
};

}  // namespace zentrova::platform::virtualbus
