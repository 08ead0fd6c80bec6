#include "device/ZVCUVCInterface.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "device/CameraPin.h"
#include "device/DiagnosticOutput.h"
#include "platform/CameraClaims.h"
#include "platform/UsbConstants.h"

namespace zentrova::uvc {

namespace {

namespace usb = platform::usb;

// Standard descriptors that never belong to the VideoControl interface's own list.
constexpr std::uint8_t kSkippedTypes[] = {usb::kDescriptorInterface,
                                          usb::kDescriptorEndpoint,
                                          usb::kDescriptorDeviceQualifier,
                                          usb::kDescriptorInterfaceAssociation,
                                          usb::kDescriptorHid,
                                          usb::kDescriptorHub};
constexpr std::size_t kTextBufferSize = 200;

std::uint32_t ReadLe32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t ReadLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// A device text (serial number, product name) as the camera's callers keep it, in a 200-byte
// buffer: up to the first zero byte, cut to 199 bytes without splitting a UTF-8 sequence.
std::string ThroughTextBuffer(const std::optional<std::string>& property) {
  if (!property) return {};
  std::string text = property->substr(0, property->find('\0'));
  if (text.size() < kTextBufferSize) return text;
  std::size_t cut = kTextBufferSize - 1;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

bool Matches(const platform::UsbDeviceInfo& info, int vendor, int product) {
  return info.vendorId == vendor && info.productId == product;
}

void ReadTexts(const platform::UsbDeviceInfo& info, std::string& serial, std::string& productName) {
  serial = ThroughTextBuffer(info.serialNumber);
  productName = ThroughTextBuffer(info.productName);
}

// Whether a device's raw descriptors (device descriptor, then its configurations) declare a
// VideoControl interface. Descriptors the host cannot read tell nothing: the device may be one.
bool MayHaveVideoControl(const std::vector<std::uint8_t>& descriptors) {
  if (descriptors.empty()) return true;
  std::size_t offset = 0;
  while (offset + 2 <= descriptors.size()) {
    const std::uint8_t* d = descriptors.data() + offset;
    const std::size_t length = d[0];
    if (length < 2 || length > descriptors.size() - offset) break;
    if (d[1] == usb::kDescriptorInterface && length >= 9 && d[5] == usb::kClassVideo &&
        d[6] == usb::uvc::kSubClassVideoControl) {
      return true;
    }
    offset += length;
  }
  return false;
}

std::unique_ptr<ZVCUVCInterface> OpenInterface(platform::IUsbHost& host,
                                               const platform::UsbDeviceInfo& info) {
  std::uint32_t error = platform::usbresult::kSuccess;
  std::unique_ptr<platform::IUsbDevice> device = host.Open(info, error);
  if (!device) return nullptr;
  return std::make_unique<ZVCUVCInterface>(
      std::shared_ptr<platform::IUsbDevice>(std::move(device)));
}

}  // namespace

std::unique_ptr<ZVCUVCInterface> ZVCUVCInterface::CreateUVCInterface(int vendor, int product,
                                                                     std::string& serial,
                                                                     std::string& productName) {
  platform::IUsbHost* host = platform::Host();
  if (host == nullptr) return nullptr;
  for (const platform::UsbDeviceInfo& info : host->Enumerate()) {
    if (!Matches(info, vendor, product)) continue;
    ReadTexts(info, serial, productName);
    return OpenInterface(*host, info);
  }
  return nullptr;
}

std::unique_ptr<ZVCUVCInterface> ZVCUVCInterface::CreateUVCInterfaceWithParent(
    int vendor, int product, std::vector<std::uint16_t> parents, std::string& serial,
    std::string& productName) {
  CameraPin pin;
  std::size_t cameraCount = 0;
  return CreatePinnedUVCInterface(vendor, product, std::move(parents), pin, serial, productName,
                                  cameraCount);
}

std::unique_ptr<ZVCUVCInterface> ZVCUVCInterface::CreatePinnedUVCInterface(
    int vendor, int product, std::vector<std::uint16_t> parents, CameraPin& pin,
    std::string& serial, std::string& productName, std::size_t& cameraCount) {
  cameraCount = 0;
  platform::IUsbHost* host = platform::Host();
  if (host == nullptr) return nullptr;
  const bool mustBeBelow = parents.size() == 3;
  const bool mustNotBeBelow = parents.size() == 4;
  std::vector<platform::UsbDeviceInfo> cameras;
  for (const platform::UsbDeviceInfo& info : host->Enumerate()) {
    if (!Matches(info, vendor, product)) continue;
    ReadTexts(info, serial, productName);
    // The topology is known before opening, so a rejected device is never touched.
    bool found = false;
    IsBelongToParent(info, parents, found);
    if (!((found && mustBeBelow) || (!found && mustNotBeBelow))) continue;
    // A device of the maker with the camera's ids but without a VideoControl interface is not
    // the camera; taken first, it would hide the camera behind it.
    if (!MayHaveVideoControl(host->ReadDescriptors(info))) continue;
    cameras.push_back(info);
  }
  cameraCount = cameras.size();

  std::unique_ptr<ZVCUVCInterface> uvc;
  pin.Take(cameras, [&](const platform::UsbDeviceInfo& info) {
    ReadTexts(info, serial, productName);
    // A camera another updater holds is left alone, before the first request.
    if (!platform::CameraClaims::Claim(serial)) return false;
    uvc = OpenInterface(*host, info);
    return uvc != nullptr;
  });
  return uvc;
}

void ZVCUVCInterface::IsBelongToParent(const platform::UsbDeviceInfo& entry,
                                       std::vector<std::uint16_t> parents, bool& found) {
  for (const platform::UsbAncestor& ancestor : entry.ancestors) {
    if (!ancestor.productId) return;
    if (std::find(parents.begin(), parents.end(), *ancestor.productId) != parents.end()) {
      found = true;
      return;
    }
  }
}

ZVCUVCInterface::ZVCUVCInterface(std::shared_ptr<platform::IUsbDevice> device)
    : deviceInterface(std::move(device)) {
  if (deviceInterface) ProcessDevice();
}

std::shared_ptr<platform::IUsbDevice> ZVCUVCInterface::getDeviceInterface() const {
  if (unusable) return nullptr;
  return deviceInterface;
}

void ZVCUVCInterface::ProcessDevice() {
  if (unusable) return;
  extensionUnitTable = ExtensionUnitTable{};
  controlInterfaceKnown = false;

  std::uint8_t number = 0;
  const std::uint32_t opened =
      deviceInterface->OpenInterface(usb::kClassVideo, usb::uvc::kSubClassVideoControl, number);
  if (opened == platform::usbresult::kNotFound) {
    unusable = true;
    return;
  }
  if (opened != platform::usbresult::kSuccess) {
    char line[80];
    std::snprintf(line, sizeof line,
                  "\nZVCUVCInterface Error: Unable to create a plugInInterface (%08x)\n", opened);
    util::WriteDiagnostic(line);
    unusable = true;
    return;
  }
  controlInterface = true;

  std::uint8_t deviceDescriptor[usb::kDeviceDescriptorLength] = {};
  std::uint16_t transferred = 0;
  if (ReadDescriptor(usb::DescriptorValue(usb::kDescriptorDevice), deviceDescriptor,
                     sizeof(deviceDescriptor), transferred) != platform::usbresult::kSuccess) {
    return;
  }
  vendorId = ReadLe16(deviceDescriptor + 8);
  productId = ReadLe16(deviceDescriptor + 10);
  releaseNumber = ReadLe16(deviceDescriptor + 12);
  const std::uint8_t configurations = deviceDescriptor[17];
  for (std::uint8_t i = 0; i < configurations; ++i) {
    if (!ReadConfiguration(i)) return;
  }
}

bool ZVCUVCInterface::ReadConfiguration(std::uint8_t index) {
  const std::uint16_t wValue = usb::DescriptorValue(usb::kDescriptorConfiguration, index);
  std::uint8_t head[10] = {};
  std::uint16_t transferred = 0;
  std::uint16_t totalLength = 0;
  if (ReadDescriptor(wValue, head, 4, transferred) == platform::usbresult::kSuccess ||
      ReadDescriptor(wValue, head, 10, transferred) == platform::usbresult::kSuccess) {
    totalLength = ReadLe16(head + 2);
  }
  if (totalLength == 0) return true;

  std::vector<std::uint8_t> bytes(totalLength);
  if (ReadDescriptor(wValue, bytes.data(), totalLength, transferred) !=
      platform::usbresult::kSuccess) {
    return false;
  }
  WalkConfiguration(bytes.data(), std::min<std::size_t>(totalLength, transferred));
  return true;
}

void ZVCUVCInterface::WalkConfiguration(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return;
  std::uint8_t interfaceNumber = 0;
  std::uint8_t interfaceClass = 0;
  std::uint8_t interfaceSubClass = 0;
  std::size_t offset = bytes[0];
  while (offset < size) {
    const std::uint8_t* descriptor = bytes + offset;
    const std::size_t length = descriptor[0];
    // A descriptor shorter than its header or reaching past the data read ends the walk:
    // stepping by it would loop forever or read beyond the buffer.
    if (length < 2 || length > size - offset) return;
    if (descriptor[1] == usb::kDescriptorInterface) {
      if (length < 7) return;
      interfaceNumber = descriptor[2];
      interfaceClass = descriptor[5];
      interfaceSubClass = descriptor[6];
    }
    if (!InterfaceDescriptor(descriptor, interfaceNumber, interfaceClass, interfaceSubClass))
      return;
    offset += length;
  }
}

bool ZVCUVCInterface::InterfaceDescriptor(const std::uint8_t* descriptor,
                                          std::uint8_t interfaceNumber, std::uint8_t interfaceClass,
                                          std::uint8_t interfaceSubClass) {
  const std::uint8_t length = descriptor[0];
  const std::uint8_t type = descriptor[1];
  if (std::find(std::begin(kSkippedTypes), std::end(kSkippedTypes), type) !=
      std::end(kSkippedTypes)) {
    return true;
  }
  if (interfaceClass != usb::kClassVideo) return true;
  if (!controlInterfaceKnown) {
    controlInterfaceKnown = true;
    controlInterfaceNumber = interfaceNumber;
  }
  if (type != usb::uvc::kCsInterface || interfaceSubClass != usb::uvc::kSubClassVideoControl ||
      length < 3 || descriptor[2] != usb::uvc::kVcExtensionUnit) {
    return true;
  }
  return RecordExtensionUnit(descriptor);
}

bool ZVCUVCInterface::RecordExtensionUnit(const std::uint8_t* descriptor) {
  const std::size_t length = descriptor[0];
  // bUnitID .. bNrInPins, then the source ids, bControlSize and the bmControls bytes.
  if (length < 22) return false;
  const std::size_t inputPins = descriptor[21];
  if (length < 23 + inputPins) return false;
  const std::size_t controlBytes = descriptor[22 + inputPins];
  if (length < 23 + inputPins + controlBytes) return false;

  ExtensionUnitTable& table = extensionUnitTable;
  // Units beyond the table's size are not recorded.
  if (table.count >= ExtensionUnitTable::kMaxUnits) return true;
  const int i = table.count;

  const std::uint8_t* code = descriptor + 4;
  const std::uint32_t data1 = ReadLe32(code);
  const std::uint16_t data2 = ReadLe16(code + 4);
  const std::uint16_t data3 = ReadLe16(code + 6);
  const unsigned group4 = (code[8] << 8) | code[9];
  unsigned long long group5 = 0;
  for (int k = 10; k < 16; ++k) group5 = (group5 << 8) | code[k];
  std::snprintf(table.guidText[i], sizeof(table.guidText[i]), "%8.8x-%4.4x-%4.4x-%4.4x-%12.12llx",
                data1, data2, data3, group4, group5);

  const std::uint8_t canonical[8] = {
      static_cast<std::uint8_t>(data1 >> 24), static_cast<std::uint8_t>(data1 >> 16),
      static_cast<std::uint8_t>(data1 >> 8),  static_cast<std::uint8_t>(data1),
      static_cast<std::uint8_t>(data2 >> 8),  static_cast<std::uint8_t>(data2),
      static_cast<std::uint8_t>(data3 >> 8),  static_cast<std::uint8_t>(data3)};
  std::memcpy(table.guidBytes[i], canonical, 8);
  std::memcpy(table.guidBytes[i] + 8, code + 8, 8);

  table.unitId[i] = descriptor[3];
  table.numControls[i] = descriptor[20];
  table.controlSize[i] = static_cast<std::uint8_t>(controlBytes);
  // The entry keeps 10 bmControls bytes; a longer bitmap is cut there.
  const std::size_t kept = std::min<std::size_t>(controlBytes, std::size(table.controls[i]));
  for (std::size_t k = 0; k < kept; ++k) table.controls[i][k] = descriptor[23 + inputPins + k];
  table.count = i + 1;
  return true;
}

std::uint32_t ZVCUVCInterface::ReadDescriptor(std::uint16_t wValue, std::uint8_t* data,
                                              std::uint16_t length, std::uint16_t& transferred) {
  platform::ControlSetup setup;
  setup.bmRequestType = usb::kStandardDeviceIn;
  setup.bRequest = usb::kGetDescriptor;
  setup.wValue = wValue;
  setup.wIndex = 0;
  setup.wLength = length;
  transferred = 0;
  return deviceInterface->ControlRequest(setup, data, transferred);
}

std::uint32_t ZVCUVCInterface::getData(int request, void* data, int length, int selector,
                                       int unit) {
  return ClassRequest(usb::kClassInterfaceIn, request, data, length, selector, unit);
}

std::uint32_t ZVCUVCInterface::sendData(int request, void* data, int length, int selector,
                                        int unit) {
  return ClassRequest(usb::kClassInterfaceOut, request, data, length, selector, unit);
}

std::uint32_t ZVCUVCInterface::ClassRequest(std::uint8_t bmRequestType, int request, void* data,
                                            int length, int selector, int unit) {
  if (unusable) return uvcresult::kUnusable;
  if (unit == -1) return uvcresult::kNoSuchUnit;
  if (!controlInterface) {
    util::WriteDiagnostic("\nH264CameraControl Error: No interface Found");
    return uvcresult::kUnusable;
  }
  // The platform moves wLength bytes through `data`; without a buffer of that size it cannot.
  if (length < 0 || (length > 0 && data == nullptr)) return uvcresult::kMissingArgument;

  platform::ControlSetup setup;
  setup.bmRequestType = bmRequestType;
  setup.bRequest = static_cast<std::uint8_t>(request);
  setup.wValue = static_cast<std::uint16_t>(selector << 8);
  setup.wIndex = static_cast<std::uint16_t>((unit << 8) | controlInterfaceNumber);
  setup.wLength = static_cast<std::uint16_t>(std::min(length, 0xFFFF));
  std::uint16_t transferred = 0;
  const std::uint32_t result =
      deviceInterface->ControlRequest(setup, static_cast<std::uint8_t*>(data), transferred);
  if (result != platform::usbresult::kSuccess) {
    util::WriteDiagnostic("\nH264CameraControl Error: ControlRequest Failed with Error=" +
                          std::to_string(static_cast<int>(result)) + "\n");
  }
  return result;
}

int ZVCUVCInterface::GetUnitIDFromGUID(const char* text) const {
  if (text == nullptr || unusable) return -1;
  const ExtensionUnitTable& table = extensionUnitTable;
  for (int i = 0; i < table.count; ++i) {
    if (strncasecmp(text, table.guidText[i], sizeof(table.guidText[i])) == 0)
      return table.unitId[i];
  }
  return -1;
}

ExtensionUnitTable ZVCUVCInterface::getExtensionUnitInfo() const {
  ExtensionUnitTable copy = extensionUnitTable;
  if (unusable) copy.count = 0;
  return copy;
}

}  // namespace zentrova::uvc
