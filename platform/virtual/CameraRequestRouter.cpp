#include "platform/virtual/CameraRequestRouter.h"

#include <algorithm>

namespace zentrova::platform::virtualbus {

namespace {

// Every GET request of the class has the high bit of its code set; SET_CUR has not.
bool IsGetRequest(std::uint8_t bRequest) { return (bRequest & 0x80) != 0; }

// Controls with a count of zero are left out, so a missing name means no counted request.
std::map<std::string, std::uint64_t> ByName(
    const std::array<std::uint64_t, kControlCount>& counts) {
  std::map<std::string, std::uint64_t> named;
  for (std::size_t index = 0; index < kControlCount; ++index) {
    if (counts[index] != 0) named[CameraControls()[index].name] = counts[index];
  }
  return named;
}

}  // namespace

CameraRequestRouter::CameraRequestRouter(CameraControlState& controls)
    : controls_(controls),
      standard_(CameraDeviceFields(controls.State()),
                CameraConfiguration(controls.State().faults.missingUnits)) {
  const auto& lengths = controls.State().faults.replyLength;
  for (std::size_t index = 0; index < kControlCount; ++index) {
    const CameraControl& control = CameraControls()[index];
    const auto fault = lengths.find(control.name);
    // Fixed here for the router's lifetime: a fault configured for the control's name replaces the
    // catalogue length, which otherwise applies.
    replyLengths_[index] = fault == lengths.end() ? control.length : fault->second;
  }
}

// Request counters and the record of a sent signal are not touched, so they run on across resets.
void CameraRequestRouter::Reset() {
  requestError_ = usb::uvc::kErrorNone;
  probe_ = commit_ = DefaultProbe();
  standard_.Reset();
}

void CameraRequestRouter::CountForSignal(ControlId id, bool isWrite) {
  const auto& hook = controls_.State().faults.signalAt;
  if (!hook || signalSent_ || hook->control != ControlOf(id).name) return;
  if (hook->writesOnly && !isWrite) return;
  const std::uint64_t counted =
      setCurCount_[IndexOf(id)] + (hook->writesOnly ? 0 : getCurCount_[IndexOf(id)]);
  if (counted != hook->request) return;
  signalSent_ = true;
  pendingSignal_ = hook->signal;
  pendingHold_ = hook->hold;
}

std::map<std::string, std::uint64_t> CameraRequestRouter::GetCurCounts() const {
  return ByName(getCurCount_);
}

std::map<std::string, std::uint64_t> CameraRequestRouter::SetCurCounts() const {
  return ByName(setCurCount_);
}

std::uint32_t CameraRequestRouter::Handle(const ControlSetup& setup, std::uint8_t* data,
                                          std::uint16_t& transferred, ControlEffects& effects) {
  transferred = 0;
  if (setup.wLength > 0 && data == nullptr) return usbresult::kBadArgument;
  ++requests_;
  std::uint32_t result;
  if (auto standardResult = standard_.Handle(setup, data, transferred)) {
    result = *standardResult;
  } else {
    result = ClassRequest(setup, data, transferred, effects);
  }
  if (result == usbresult::kPipeStalled) {
    ++stalls_;
    transferred = 0;
  }
  return result;
}

std::uint32_t CameraRequestRouter::ClassRequest(const ControlSetup& setup, std::uint8_t* data,
                                                std::uint16_t& transferred,
                                                ControlEffects& effects) {
  // Class requests to an interface only; the camera has no vendor requests.
  if ((setup.bmRequestType & ~usb::kDirectionIn) != usb::kClassInterfaceOut) {
    return Refuse(usb::uvc::kErrorInvalidRequest);
  }
  const bool in = (setup.bmRequestType & usb::kDirectionIn) != 0;
  // The direction bit and the request code must agree: GET_CUR (0x81) has to be an IN transfer,
  // SET_CUR (0x01) an OUT transfer.
  if (in != IsGetRequest(setup.bRequest)) return Refuse(usb::uvc::kErrorInvalidRequest);
  // The low byte of wIndex is the interface and the high byte the entity; the selector is the high
  // byte of wValue. So wIndex 0x0400 with wValue 0x0300 means unit 4, selector 3: the EEPROM
  // address.
  const std::uint8_t interfaceNumber = static_cast<std::uint8_t>(setup.wIndex & 0xFF);
  const std::uint8_t entity = static_cast<std::uint8_t>(setup.wIndex >> 8);
  const std::uint8_t selector = static_cast<std::uint8_t>(setup.wValue >> 8);
  if ((setup.wValue & 0xFF) != 0) return Refuse(usb::uvc::kErrorInvalidControl);

  if (interfaceNumber == cameraid::kVideoStreamingInterface) {
    if (entity != 0) return Refuse(usb::uvc::kErrorInvalidUnit);
    return StreamingRequest(setup, data, transferred);
  }
  if (interfaceNumber != cameraid::kVideoControlInterface) {
    return Refuse(usb::uvc::kErrorInvalidUnit);
  }
  // Entity 0 is the VideoControl interface itself, not a unit.
  if (entity == 0) return ControlInterfaceRequest(setup, data, transferred);
  const auto unit = CameraUnitFromId(entity);
  // A unit left out of the descriptors is refused like an unknown id, so requests and descriptors
  // tell the host the same.
  if (!unit || controls_.State().faults.missingUnits.count(*unit) != 0) {
    return Refuse(usb::uvc::kErrorInvalidUnit);
  }
  const auto id = FindControl(*unit, selector);
  if (!id) return Refuse(usb::uvc::kErrorInvalidControl);
  const std::uint32_t result = UnitRequest(*id, setup, data, transferred, effects);
  // A request that succeeds clears the code of an earlier refusal. Reads of the error code itself
  // return before this point, so asking for it does not erase it.
  if (result == usbresult::kSuccess) requestError_ = usb::uvc::kErrorNone;
  return result;
}

std::uint32_t CameraRequestRouter::ControlInterfaceRequest(const ControlSetup& setup,
                                                           std::uint8_t* data,
                                                           std::uint16_t& transferred) {
  // The interface's own request error code control: what the last refusal was about.
  const std::uint8_t selector = static_cast<std::uint8_t>(setup.wValue >> 8);
  if (selector != usb::uvc::kVcRequestErrorCodeControl) {
    return Refuse(usb::uvc::kErrorInvalidControl);
  }
  if (setup.bRequest == usb::uvc::kGetInfo && setup.wLength >= 1) {
    data[0] = usb::uvc::kInfoSupportsGet;
    transferred = 1;
    return usbresult::kSuccess;
  }
  if (setup.bRequest != usb::uvc::kGetCur || setup.wLength < 1) {
    return Refuse(usb::uvc::kErrorInvalidRequest);
  }
  data[0] = requestError_;
  transferred = 1;
  return usbresult::kSuccess;
}

std::uint32_t CameraRequestRouter::StreamingRequest(const ControlSetup& setup, std::uint8_t* data,
                                                    std::uint16_t& transferred) {
  const std::uint8_t selector = static_cast<std::uint8_t>(setup.wValue >> 8);
  if (selector != usb::uvc::kVsProbeControl && selector != usb::uvc::kVsCommitControl) {
    return Refuse(usb::uvc::kErrorInvalidControl);
  }
  if (setup.wLength != usb::uvc::kProbeLength10 && setup.wLength != usb::uvc::kProbeLength11) {
    return Refuse(usb::uvc::kErrorInvalidRequest);
  }
  auto& block = selector == usb::uvc::kVsProbeControl ? probe_ : commit_;
  switch (setup.bRequest) {
    case usb::uvc::kSetCur: {
      std::copy(data, data + setup.wLength, block.begin());
      // One format and one frame: whatever the host asks, it gets those.
      const auto proposal = DefaultProbe();
      block[2] = proposal[2];
      block[3] = proposal[3];
      std::copy(proposal.begin() + 18, proposal.begin() + 26, block.begin() + 18);
      requestError_ = usb::uvc::kErrorNone;
      return usbresult::kSuccess;
    }
    case usb::uvc::kGetCur:
    case usb::uvc::kGetDef:
    case usb::uvc::kGetMin:
    case usb::uvc::kGetMax: {
      const auto answer = setup.bRequest == usb::uvc::kGetCur ? block : DefaultProbe();
      std::copy(answer.begin(), answer.begin() + setup.wLength, data);
      transferred = setup.wLength;
      requestError_ = usb::uvc::kErrorNone;
      return usbresult::kSuccess;
    }
    default: return Refuse(usb::uvc::kErrorInvalidRequest);
  }
}

std::uint32_t CameraRequestRouter::UnitRequest(ControlId id, const ControlSetup& setup,
                                               std::uint8_t* data, std::uint16_t& transferred,
                                               ControlEffects& effects) {
  const CameraControl& control = ControlOf(id);
  switch (setup.bRequest) {
    case usb::uvc::kGetInfo: {
      if (setup.wLength < 1) return Refuse(usb::uvc::kErrorInvalidRequest);
      data[0] = static_cast<std::uint8_t>((control.get ? usb::uvc::kInfoSupportsGet : 0) |
                                          (control.set ? usb::uvc::kInfoSupportsSet : 0));
      transferred = 1;
      return usbresult::kSuccess;
    }
    case usb::uvc::kGetLen: {
      const std::uint16_t length = ReplyLength(id);
      const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(length & 0xFF),
                                     static_cast<std::uint8_t>(length >> 8)};
      transferred = std::min<std::uint16_t>(setup.wLength, 2);
      std::copy(bytes, bytes + transferred, data);
      return usbresult::kSuccess;
    }
    case usb::uvc::kGetCur: {
      if (!control.get) return Refuse(usb::uvc::kErrorInvalidRequest);
      ++getCurCount_[IndexOf(id)];
      CountForSignal(id, false);
      const std::uint16_t length = ReplyLength(id);
      if (setup.wLength < length) return Refuse(usb::uvc::kErrorInvalidRequest);
      std::uint8_t error = usb::uvc::kErrorNone;
      const auto value = controls_.Read(id, error);
      if (!value) return Refuse(error);
      // A reply length fault cuts the value short or pads it with zeros.
      const std::size_t copied = std::min<std::size_t>(value->size, length);
      std::copy(value->bytes.begin(), value->bytes.begin() + static_cast<std::ptrdiff_t>(copied),
                data);
      std::fill(data + copied, data + length, 0);
      transferred = length;
      return usbresult::kSuccess;
    }
    case usb::uvc::kSetCur: {
      if (!control.set) return Refuse(usb::uvc::kErrorInvalidRequest);
      ++setCurCount_[IndexOf(id)];
      CountForSignal(id, true);
      if (setup.wLength != control.length) return Refuse(usb::uvc::kErrorInvalidRequest);
      const std::uint8_t error = controls_.Write(id, data, effects);
      if (error != usb::uvc::kErrorNone) return Refuse(error);
      transferred = setup.wLength;
      return usbresult::kSuccess;
    }
    default: return Refuse(usb::uvc::kErrorInvalidRequest);
  }
}

}  // namespace zentrova::platform::virtualbus
