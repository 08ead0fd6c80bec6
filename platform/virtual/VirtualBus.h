#pragma once
// The virtual USB bus of a scenario file: the devices it lists, with real cameras among them.
#include <memory>
#include <string>

#include "platform/UsbHost.h"

namespace zentrova::platform::virtualbus {

class VirtualCamera;

class VirtualBus : public IUsbHost {
 public:
  // Reads the scenario file; nullptr and one line in `error` (naming the file and the fault)
  // when it is not usable.
  static std::shared_ptr<VirtualBus> Load(const std::string& path, std::string& error);
  ~VirtualBus() override;

  // The factor the scenario puts on every wait of the updater (0 = no waiting).
  double TimeScale() const;

  std::vector<UsbDeviceInfo> Enumerate() override;
  std::unique_ptr<IUsbDevice> Open(const UsbDeviceInfo& info, std::uint32_t& error) override;
  std::vector<std::uint8_t> ReadDescriptors(const UsbDeviceInfo& info) override;
  std::unique_ptr<IUsbWatch> Watch(std::function<void(const UsbEvent&)> callback) override;
  std::vector<PowerSource> PowerSources() override;
  // Saves what is pending and says why the last save of FILE failed (naming FILE and the
  // reason); empty when it succeeded. Only the changes of this bus's own cameras are saved, and
  // never over a newer state another process wrote (see ScenarioFile::WriteBack).
  std::string FlushWrites() override;

  // Test hooks: change the bus as a person at the desk would, without writing FILE.
  // A bus from scenario text; it has no FILE, so nothing is watched or written back.
  static std::shared_ptr<VirtualBus> FromText(const std::string& text, std::string& error);
  // Plugs in one device given as a "devices" entry (JSON text); its parent must be a hub on the
  // bus. False and `error` set when the entry is refused or its id is on the bus already.
  bool Plug(const std::string& deviceJson, std::string& error);
  // Pulls a device (and everything below it, if it is a hub) off the bus.
  bool Unplug(const std::string& id);
  // Puts back a device that left (unplugged or pulled), keeping its model and its state.
  bool Replug(const std::string& id);
  // The camera model of a device id (present or not); nullptr for none or another kind.
  std::shared_ptr<VirtualCamera> Camera(const std::string& id) const;
  // Returns once every arrival and removal so far has reached the watchers and FILE holds every
  // EEPROM change so far (those are saved in batches, at most every 100 ms, otherwise).
  void FlushEvents();

 private:
  VirtualBus();
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace zentrova::platform::virtualbus
