#include "device/UvcCamera.h"

#include <array>
#include <cstdint>
#include <map>
#include <utility>

#include "base/VisibleText.h"
#include "device/CameraPin.h"
#include "device/DeviceException.h"
#include "device/GuidText.h"
#include "device/Utf16.h"
#include "device/ZVCUVCInterface.h"
#include "device/ZVUVCVideoControlUnit.h"
#include "platform/UsbConstants.h"

namespace zentrova::uvc {

struct UvcCamera::Impl {
  std::shared_ptr<ZVUVCVideoControlUnit> controlUnit;
  util::UsbId usbId;
  std::string devicePath;
  std::string friendlyName;
  // Extension-unit GUID → position in the interface's descriptor table.
  std::map<util::guid, unsigned> extensionUnits;

  // The unit id the interface has for `unit`; raises nothing, -1 when it has none.
  int UnitId(const util::guid& unit) const {
    char text[util::kGuidTextLength + 1];
    util::FormatGuidText(util::to_GUID(unit), util::HexCase::Upper, text);
    return controlUnit->Interface().GetUnitIDFromGUID(text);
  }

  void GetXuControl(const util::guid& unit, std::uint8_t selector,
                    std::vector<std::uint8_t>& data) {
    const int unitId = UnitId(unit);
    std::uint32_t size = 0;
    std::uint32_t result = controlUnit->Get_UVCX_Property_Size(selector, &size, unitId);
    if (result != uvcresult::kSuccess) {
      throw util::DeviceException(result, "Failed to determine size of XU control");
    }
    std::vector<std::uint8_t> buffer(size);
    // A zero-length control has no buffer to read into.
    result = controlUnit->Get_UVCX_Property(selector, &size,
                                            buffer.empty() ? nullptr : buffer.data(), unitId);
    if (result != uvcresult::kSuccess)
      throw util::DeviceException(result, "Failed to read XU control");
    data = std::move(buffer);
  }

  void SetXuControl(const util::guid& unit, std::uint8_t selector,
                    const std::vector<std::uint8_t>& data) {
    const int unitId = UnitId(unit);
    // An empty vector reaches the control unit as "no data" (8), a success without a transfer.
    void* bytes = data.empty() ? nullptr : const_cast<std::uint8_t*>(data.data());
    const std::uint32_t result =
        controlUnit->Set_UVCX_Property(selector, static_cast<int>(data.size()), bytes, unitId);
    if (static_cast<std::int32_t>(result) < 0)
      throw util::DeviceException(result, "Failed to write XU control");
  }
};

namespace {

// The texts pass through UTF-16 and back, so a string that is not valid UTF-8 comes out
// repaired the same way wherever it was read.
std::string ThroughWideForm(const std::string& text) {
  return util::utf16_to_utf8(util::utf8_to_utf16(text));
}

}  // namespace

UvcCamera::UvcCamera() : impl_(std::make_unique<Impl>()) {}
UvcCamera::~UvcCamera() = default;

std::unique_ptr<UvcCamera> UvcCamera::FindDeviceWithParent(
    const util::UsbId& id, std::vector<std::uint16_t> parentProductIds) {
  CameraPin pin;
  bool multipleDevices = false;
  return FindPinnedDevice(id, std::move(parentProductIds), pin, multipleDevices);
}

std::unique_ptr<UvcCamera> UvcCamera::FindPinnedDevice(const util::UsbId& id,
                                                       std::vector<std::uint16_t> parentProductIds,
                                                       CameraPin& pin, bool& multipleDevices) {
  std::string serial;
  std::string productName;
  std::size_t cameraCount = 0;
  std::unique_ptr<ZVCUVCInterface> uvc = ZVCUVCInterface::CreatePinnedUVCInterface(
      id.vendorId, id.productId, std::move(parentProductIds), pin, serial, productName,
      cameraCount);
  multipleDevices = cameraCount > 1;
  if (!uvc) return nullptr;

  auto device = std::make_unique<UvcCamera>();
  Impl& impl = *device->impl_;
  impl.controlUnit = std::make_shared<ZVUVCVideoControlUnit>(*uvc);
  impl.usbId = id;
  // The device chooses these texts: in their visible form they cannot forge a log line or send
  // a terminal escape sequence, in either face, and they name journal entries the same way.
  impl.devicePath = util::VisibleText(ThroughWideForm(serial));
  impl.friendlyName = util::VisibleText(ThroughWideForm(productName));

  const ExtensionUnitTable table = uvc->getExtensionUnitInfo();
  try {
    for (int i = 0; i < table.count; ++i) {
      std::array<std::uint8_t, 16> canonical;
      std::copy(std::begin(table.guidBytes[i]), std::end(table.guidBytes[i]), canonical.begin());
      const std::string text = util::FormatGuidText(canonical, util::HexCase::Upper);
      impl.extensionUnits.emplace(util::guid(text.c_str()), static_cast<unsigned>(i));
    }
  } catch (const util::DeviceException&) {
    // The device stays usable with the units recorded so far.
  }
  return device;
}

util::UsbId UvcCamera::GetUsbId() const { return impl_->usbId; }
const std::string& UvcCamera::GetDevicePath() const { return impl_->devicePath; }
const std::string& UvcCamera::GetFriendlyName() const { return impl_->friendlyName; }

util::Result UvcCamera::GetXuControl(const util::guid& unit, std::uint8_t selector,
                                     std::vector<std::uint8_t>& data) {
  if (impl_->extensionUnits.find(unit) == impl_->extensionUnits.end()) return util::Result(false);
  try {
    impl_->GetXuControl(unit, selector, data);
    return util::Result(true);
  } catch (const util::DeviceException& e) {
    return util::Result(static_cast<unsigned long>(e.Code()));
  }
}

util::Result UvcCamera::SetXuControl(const util::guid& unit, std::uint8_t selector,
                                     const std::vector<std::uint8_t>& data) {
  if (impl_->extensionUnits.find(unit) == impl_->extensionUnits.end()) return util::Result(false);
  try {
    impl_->SetXuControl(unit, selector, data);
    return util::Result(true);
  } catch (const util::DeviceException& e) {
    return util::Result(static_cast<unsigned long>(e.Code()));
  }
}

util::Result UvcCamera::GetRequestErrorCode(std::uint8_t& code) {
  // The interface's own control: entity 0 of the VideoControl interface.
  if (!impl_->controlUnit) return util::Result(false);
  std::uint8_t answer = 0;
  const std::uint32_t result = impl_->controlUnit->Interface().getData(
      platform::usb::uvc::kGetCur, &answer, 1, platform::usb::uvc::kVcRequestErrorCodeControl, 0);
  if (result != uvcresult::kSuccess) return util::Result(static_cast<unsigned long>(result));
  code = answer;
  return util::Result(true);
}

}  // namespace zentrova::uvc
