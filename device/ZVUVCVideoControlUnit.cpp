/*
 * Checks the arguments of three UVC control requests and passes them to a ZVCUVCInterface that
 * this object owns, built from the source's device interface; the interface's result code goes
 * back to the caller unchanged.
 */
#include "device/ZVUVCVideoControlUnit.h"

#include "platform/UsbConstants.h"

namespace zentrova::uvc {

namespace {
namespace usb = platform::usb;
}  // namespace

ZVUVCVideoControlUnit::ZVUVCVideoControlUnit(const ZVCUVCInterface& source)
    : interface_(std::make_unique<ZVCUVCInterface>(source.getDeviceInterface())) {}

std::uint32_t ZVUVCVideoControlUnit::Set_UVCX_Property(int selector, int length, void* data,
                                                       int unit) {
  if (unit == -1) return uvcresult::kUnusable;
  if (data == nullptr) return uvcresult::kMissingArgument;
  return interface_->sendData(usb::uvc::kSetCur, data, length, selector, unit);
}

std::uint32_t ZVUVCVideoControlUnit::Get_UVCX_Property(int selector, std::uint32_t* length,
                                                       void* data, int unit) {
  if (unit == -1) return uvcresult::kUnusable;
  if (length == nullptr || data == nullptr) return uvcresult::kMissingArgument;
  return interface_->getData(usb::uvc::kGetCur, data, static_cast<int>(*length), selector, unit);
}

std::uint32_t ZVUVCVideoControlUnit::Get_UVCX_Property_Size(int selector, std::uint32_t* size,
                                                            int unit) {
  if (size == nullptr) return uvcresult::kMissingArgument;
  std::uint8_t value[4] = {};
  // Selectors 1 and 3 of unit 8 are asked for two bytes, the others for four. A two-byte reply of
  // 3C 00 leaves value[2] and value[3] at their initial 0, so *size becomes 60.
  const int length = (selector == 1 || selector == 3) && unit == 8 ? 2 : 4;
  const std::uint32_t result =
      interface_->getData(usb::uvc::kGetLen, value, length, selector, unit);
  // The bytes arrive low byte first. On failure *size keeps what the caller had in it. value[3] is
  // widened before its shift, because as an int it could reach the sign bit.
  if (result == uvcresult::kSuccess) {
    *size = value[0] | (value[1] << 8) | (value[2] << 16) |
            (static_cast<std::uint32_t>(value[3]) << 24);
  }
  return result;
}

}  // namespace zentrova::uvc
