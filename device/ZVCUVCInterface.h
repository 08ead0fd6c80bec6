#pragma once
// A camera's VideoControl interface: finds the camera, records the extension units its
// descriptors declare and sends class-specific control requests to it. Never throws; failures
// are return codes and the sticky `unusable` flag.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/ExtensionUnitTable.h"
#include "platform/UsbHost.h"

namespace zentrova::uvc {

class CameraPin;

// Return codes of the UVC layer besides the platform's own request codes.
namespace uvcresult {
constexpr std::uint32_t kSuccess = 0;
constexpr std::uint32_t kUnusable = 0xE00002C7;  // unusable object or no control interface
constexpr std::uint32_t kMissingArgument = 8;    // a required buffer or length is missing
constexpr std::uint32_t kNoSuchUnit = 17;        // request addressed to unit id -1
}  // namespace uvcresult

class ZVCUVCInterface {
 public:
  // The first device with these ids (opened even if processing marks it unusable), or none.
  static std::unique_ptr<ZVCUVCInterface> CreateUVCInterface(int vendor, int product,
                                                             std::string& serial,
                                                             std::string& productName);
  // The first device with these ids that the parent rule accepts: with exactly 3 entries it must
  // sit below one of them, with exactly 4 below none; any other length accepts no device.
  static std::unique_ptr<ZVCUVCInterface> CreateUVCInterfaceWithParent(
      int vendor, int product, std::vector<std::uint16_t> parents, std::string& serial,
      std::string& productName);
  // The same for the camera `pin` names; with no camera pinned yet, the first accepted one,
  // which is pinned then. `cameraCount` gets the number of cameras the parent rule accepts.
  static std::unique_ptr<ZVCUVCInterface> CreatePinnedUVCInterface(
      int vendor, int product, std::vector<std::uint16_t> parents, CameraPin& pin,
      std::string& serial, std::string& productName, std::size_t& cameraCount);
  // Searches the ancestors of `entry`, nearest first, for one of the product ids; an ancestor
  // without a product id ends the search.
  static void IsBelongToParent(const platform::UsbDeviceInfo& entry,
                               std::vector<std::uint16_t> parents, bool& found);

  // Processes the device at once; without a device the object has no control interface.
  explicit ZVCUVCInterface(std::shared_ptr<platform::IUsbDevice> device);
  ZVCUVCInterface(const ZVCUVCInterface&) = delete;
  ZVCUVCInterface& operator=(const ZVCUVCInterface&) = delete;

  // The device, or none when unusable.
  std::shared_ptr<platform::IUsbDevice> getDeviceInterface() const;

  std::uint32_t getData(int request, void* data, int length, int selector, int unit);
  std::uint32_t sendData(int request, void* data, int length, int selector, int unit);

  // Unit id of the extension unit with this GUID text (case ignored, first match), or -1.
  int GetUnitIDFromGUID(const char* text) const;
  // A copy of the table; its count is 0 when the object is unusable.
  ExtensionUnitTable getExtensionUnitInfo() const;

  bool IsUnusable() const { return unusable; }
  std::uint16_t VendorId() const { return vendorId; }
  std::uint16_t ProductId() const { return productId; }
  std::uint16_t ReleaseNumber() const { return releaseNumber; }

 private:
  void ProcessDevice();
  bool ReadConfiguration(std::uint8_t index);
  void WalkConfiguration(const std::uint8_t* bytes, std::size_t size);
  // Both return false for a descriptor too short for its own fields, which ends the walk.
  bool InterfaceDescriptor(const std::uint8_t* descriptor, std::uint8_t interfaceNumber,
                           std::uint8_t interfaceClass, std::uint8_t interfaceSubClass);
  bool RecordExtensionUnit(const std::uint8_t* descriptor);
  std::uint32_t ReadDescriptor(std::uint16_t wValue, std::uint8_t* data, std::uint16_t length,
                               std::uint16_t& transferred);
  std::uint32_t ClassRequest(std::uint8_t bmRequestType, int request, void* data, int length,
                             int selector, int unit);

  bool unusable = false;
  std::uint16_t productId = 0;
  std::uint16_t vendorId = 0;
  std::uint16_t releaseNumber = 0;
  ExtensionUnitTable extensionUnitTable{};
  // Shared with the other interface objects over the same device; the last one releases it.
  std::shared_ptr<platform::IUsbDevice> deviceInterface;
  bool controlInterface = false;  // the VideoControl interface (class 14, subclass 1) is open
  bool controlInterfaceKnown = false;
  std::uint8_t controlInterfaceNumber = 0;
};

}  // namespace zentrova::uvc
