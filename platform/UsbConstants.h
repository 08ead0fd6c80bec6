#pragma once
// The numbers of the USB 2.0 framework (chapter 9) and of the USB Video Class 1.1 that the
// device layer, the virtual camera and the tools speak, named once.
#include <cstddef>
#include <cstdint>

namespace zentrova::platform::usb {

// bmRequestType: the direction bit, the type and the recipient fields, and whole bytes.
constexpr std::uint8_t kDirectionIn = 0x80;
constexpr std::uint8_t kTypeMask = 0x60;
constexpr std::uint8_t kTypeClass = 0x20;
constexpr std::uint8_t kRecipientMask = 0x1F;
enum Recipient : std::uint8_t {
  kRecipientDevice = 0,
  kRecipientInterface = 1,
  kRecipientEndpoint = 2,
};
constexpr std::uint8_t kStandardDeviceIn = kDirectionIn;  // GET_DESCRIPTOR
constexpr std::uint8_t kStandardInterfaceIn = kDirectionIn | kRecipientInterface;
constexpr std::uint8_t kClassInterfaceOut = kTypeClass | kRecipientInterface;
constexpr std::uint8_t kClassInterfaceIn = kDirectionIn | kClassInterfaceOut;

// bRequest of the standard requests, in pairs where there is a GET and a SET.
enum StandardRequest : std::uint8_t {
  kGetStatus = 0,
  kClearFeature = 1,
  kSetFeature = 3,
  kSetAddress = 5,
  kGetDescriptor = 6,
  kSetDescriptor = 7,
  kGetConfiguration = 8,
  kSetConfiguration = 9,
  kGetInterface = 10,
  kSetInterface = 11,
};
// Feature selectors of SET_FEATURE and CLEAR_FEATURE.
enum Feature : std::uint16_t { kEndpointHalt = 0, kDeviceRemoteWakeup = 1, kTestMode = 2 };

// bDescriptorType: the standard ones, then those of the HID and hub class specifications.
enum DescriptorType : std::uint8_t {
  kDescriptorDevice = 1,
  kDescriptorConfiguration = 2,
  kDescriptorString = 3,
  kDescriptorInterface = 4,
  kDescriptorEndpoint = 5,
  kDescriptorDeviceQualifier = 6,
  kDescriptorInterfaceAssociation = 11,
  kDescriptorHid = 0x21,
  kDescriptorHub = 0x29,
};
constexpr std::size_t kDeviceDescriptorLength = 18;

// wValue of GET_DESCRIPTOR: the type in the high byte, the index in the low byte.
constexpr std::uint16_t DescriptorValue(DescriptorType type, std::uint8_t index = 0) {
  return static_cast<std::uint16_t>(type << 8 | index);
}

// bDeviceClass and bInterfaceClass.
enum ClassCode : std::uint8_t {
  kClassHub = 0x09,
  kClassVideo = 0x0E,
  kClassMiscellaneous = 0xEF,
  kClassVendorSpecific = 0xFF,
};

// Endpoint addresses, and the transfer type in an endpoint's bmAttributes.
constexpr std::uint8_t kEndpointIn = 0x80;
constexpr std::uint8_t kTransferTypeMask = 0x03;
enum TransferType : std::uint8_t {
  kTransferControl = 0,
  kTransferIsochronous = 1,
  kTransferBulk = 2,
  kTransferInterrupt = 3,
};

// The USB Video Class, inside `usb` so that it hides no `uvc` namespace of the layers above.
namespace uvc {

// Interface subclasses of the video class.
enum SubClass : std::uint8_t {
  kSubClassVideoControl = 0x01,
  kSubClassVideoStreaming = 0x02,
  kSubClassInterfaceCollection = 0x03,
};

// bRequest of the class-specific requests: SET_CUR, and the GET requests with the high bit set.
enum Request : std::uint8_t {
  kSetCur = 0x01,
  kGetCur = 0x81,
  kGetMin = 0x82,
  kGetMax = 0x83,
  kGetRes = 0x84,
  kGetLen = 0x85,
  kGetInfo = 0x86,
  kGetDef = 0x87,
};
// Bits of the GET_INFO answer.
constexpr std::uint8_t kInfoSupportsGet = 0x01;
constexpr std::uint8_t kInfoSupportsSet = 0x02;

// bDescriptorType of the class-specific interface descriptors, and their subtypes.
constexpr std::uint8_t kCsInterface = 0x24;
enum VideoControlSubtype : std::uint8_t {
  kVcHeader = 0x01,
  kVcInputTerminal = 0x02,
  kVcOutputTerminal = 0x03,
  kVcSelectorUnit = 0x04,
  kVcProcessingUnit = 0x05,
  kVcExtensionUnit = 0x06,
};
enum VideoStreamingSubtype : std::uint8_t {
  kVsInputHeader = 0x01,
  kVsFormatUncompressed = 0x04,
  kVsFrameUncompressed = 0x05,
};
// wTerminalType of the terminals; bcdUVC of the 1.0 class specification.
enum TerminalType : std::uint16_t { kTerminalStreaming = 0x0101, kTerminalCamera = 0x0201 };
constexpr std::uint16_t kUvc10 = 0x0100;

// Control selectors of the interfaces themselves (entity 0).
constexpr std::uint8_t kVcRequestErrorCodeControl = 0x02;
enum StreamingControl : std::uint8_t { kVsProbeControl = 0x01, kVsCommitControl = 0x02 };
// The probe and commit block: 26 bytes in UVC 1.0, 34 in 1.1.
constexpr std::uint16_t kProbeLength10 = 26;
constexpr std::uint16_t kProbeLength11 = 34;

// What VC_REQUEST_ERROR_CODE_CONTROL reports about the last request.
enum RequestError : std::uint8_t {
  kErrorNone = 0x00,
  kErrorNotReady = 0x01,
  kErrorWrongState = 0x02,
  kErrorPower = 0x03,
  kErrorOutOfRange = 0x04,
  kErrorInvalidUnit = 0x05,
  kErrorInvalidControl = 0x06,
  kErrorInvalidRequest = 0x07,
  kErrorInvalidValue = 0x08,
  kErrorUnknown = 0xFF,
};

}  // namespace uvc

}  // namespace zentrova::platform::usb
