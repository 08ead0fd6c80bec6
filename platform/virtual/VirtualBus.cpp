/*
 * Simulates a USB bus whose devices come from a scenario or are plugged in by call, and offers
 * them to a host for listing, opening and watching. Impl keeps the device list under one mutex,
 * while each device's model, a camera or a plain one, answers requests through the handles. Every
 * arrival gets a fresh instance id and model instance, so device infos and handles from before a
 * replug no longer work. Events are posted while the mutex is held, so their order is that of the
 * list's changes. On a bus loaded from a file, camera changes flow back through the flash store,
 * and edits of the file come in through the watcher and Reload.
 */
#include "platform/virtual/VirtualBus.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "platform/UsbConstants.h"
#include "platform/virtual/EventQueue.h"
#include "platform/virtual/FileWatcher.h"
#include "platform/virtual/FlashStore.h"
#include "platform/virtual/ScenarioFile.h"
#include "platform/virtual/StandardDevice.h"
#include "platform/virtual/VirtualCamera.h"

namespace zentrova::platform::virtualbus {

namespace {

// A hub or another device of the maker: standard requests only.
class PlainModel {
 public:
  explicit PlainModel(StandardDevice device) : device_(std::move(device)) {}

  // A handle carries the instance it was opened on. After an unplug and replug that number is old,
  // so the handle gets kNoDevice although the device is back.
  std::uint32_t Handle(std::uint64_t instance, const ControlSetup& setup, std::uint8_t* data,
                       std::uint16_t& transferred) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared first, because the early returns and a class or vendor request would otherwise leave
    // the caller's old count in place.
    transferred = 0;
    if (!present_ || instance != instance_) return usbresult::kNoDevice;
    // A null buffer is accepted for a request without a data stage.
    if (setup.wLength > 0 && data == nullptr) return usbresult::kBadArgument;
    const auto result = device_.Handle(setup, data, transferred);
    return result ? *result : usbresult::kPipeStalled;
  }
  std::vector<std::uint8_t> Descriptors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_.Descriptors();
  }
  bool PresentAs(std::uint64_t instance) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return present_ && instance == instance_;
  }
  void Detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    present_ = false;
  }
  std::uint64_t Attach() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The device returns unconfigured, as after a real plug-in, and the new number cuts off
    // handles of the previous attachment.
    present_ = true;
    device_.Reset();
    return ++instance_;
  }
  std::uint64_t Instance() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return instance_;
  }

 private:
  mutable std::mutex mutex_;
  StandardDevice device_;
  bool present_ = true;
  std::uint64_t instance_ = 1;
};

// One device of the list, with either `camera` or `plain` set according to its kind. Make fills in
// the configuration, the port, the origin and the model pointers, which do not change afterwards,
// so handles read the pointers without the bus's mutex.
struct BusDevice {
  ScenarioDevice config;  // locationId set
  int port = 0;           // port below the parent when the location was derived, else 0
  bool fromFile = true;
  std::shared_ptr<VirtualCamera> camera;
  std::shared_ptr<PlainModel> plain;
  // Guarded by the bus's mutex.
  FlashSync sync;  // a camera of FILE: where it and its entry were last in step
  // The bus's own view; the model is told separately. An absent device stays in the list so that
  // Replug can bring back the same model with its state.
  bool present = true;
  // The device id, '@' and a number from the bus, such as "cam@3"; replaced at each new arrival.
  std::string instanceId;
  // The model's number at the last arrival. Open passes it to the handle, so it must follow the
  // model or new handles would be refused.
  std::uint64_t modelInstance = 1;
};

// First interface with this class and subclass in a device's descriptors.
std::optional<std::uint8_t> FindInterface(const std::vector<std::uint8_t>& descriptors,
                                          std::uint8_t interfaceClass,
                                          std::uint8_t interfaceSubClass) {
  // Walks the device descriptor and then the configuration as one run of bytes, stepping over what
  // is not an interface. A length below 2 or past the end stops the walk. Unlike StandardDevice's
  // search, it also matches settings other than 0.
  std::size_t offset = 0;
  while (offset + 2 <= descriptors.size() && descriptors[offset] >= 2 &&
         offset + descriptors[offset] <= descriptors.size()) {
    const std::uint8_t* d = descriptors.data() + offset;
    if (d[1] == usb::kDescriptorInterface && d[0] >= 9 && d[5] == interfaceClass &&
        d[6] == interfaceSubClass) {
      return d[2];
    }
    offset += d[0];
  }
  return std::nullopt;
}

// An open device, tied to one attachment of its model. It shares ownership of the BusDevice, so it
// stays valid after the device has left the list or the bus is gone; its calls then depend on the
// model alone.
class BusHandle : public IUsbDevice {
 public:
  explicit BusHandle(std::shared_ptr<BusDevice> device, std::uint64_t modelInstance)
      : device_(std::move(device)), instance_(modelInstance) {}

  std::uint32_t OpenInterface(std::uint8_t interfaceClass, std::uint8_t interfaceSubClass,
                              std::uint8_t& interfaceNumber) override {
    // `interfaceNumber` is written only on success.
    if (!Present()) return usbresult::kNoDevice;
    const auto found = FindInterface(Descriptors(), interfaceClass, interfaceSubClass);
    if (!found) return usbresult::kNotFound;
    interfaceNumber = *found;
    return usbresult::kSuccess;
  }

  std::uint32_t ControlRequest(const ControlSetup& setup, std::uint8_t* data,
                               std::uint16_t& transferred) override {
    if (device_->camera)
      return device_->camera->HandleControlFor(instance_, setup, data, transferred);
    // The model compares the instance and runs the request under one lock, so an unplug cannot
    // fall between the two.
    return device_->plain->Handle(instance_, setup, data, transferred);
  }

 private:
  bool Present() const {
    if (device_->camera)
      return device_->camera->Present() && device_->camera->Instance() == instance_;
    return device_->plain->PresentAs(instance_);
  }
  std::vector<std::uint8_t> Descriptors() const {
    return device_->camera ? device_->camera->Descriptors() : device_->plain->Descriptors();
  }

  std::shared_ptr<BusDevice> device_;
  std::uint64_t instance_;
};

}  // namespace

// The bus's state, held by shared_ptr so that camera and watcher callbacks can keep weak
// references to it. Methods ending in "Locked" expect the caller to hold `mutex`, and Make does so
// too for the instance counter. SaveFlash, Reload, Populate and OnCameraChange lock it themselves;
// as it is not recursive, they must not be called with it held.
struct VirtualBus::Impl : std::enable_shared_from_this<VirtualBus::Impl> {
  std::shared_ptr<BusDevice> Make(const ScenarioDevice& config, int port, bool fromFile);
  std::shared_ptr<BusDevice> FindLocked(const std::string& id) const;
  std::shared_ptr<BusDevice> FindInstanceLocked(const std::string& instanceId) const;
  UsbDeviceInfo InfoLocked(const BusDevice& device) const;
  bool ParentPresentLocked(const BusDevice& device) const;
  std::uint64_t AttachModel(BusDevice& device);
  void DetachLocked(BusDevice& device);
  std::vector<std::shared_ptr<BusDevice>> SubtreeLocked(const std::string& id) const;
  void OnCameraChange(const std::weak_ptr<BusDevice>& device, CameraChange change);
  void Populate(Scenario scenario, bool fromFile);
  // Writes the flash of FILE's cameras back; "" or why it could not. Called by `flash` only.
  std::string SaveFlash();
  // EEPROM writes come byte by byte: the store saves them in batches.
  void RequestSave();
  void Reload();

  mutable std::mutex mutex;
  // Set by Load before the watcher starts and not changed afterwards, so it is read without the
  // mutex.
  std::string path;  // empty for a bus made from text
  double timeScale = 1;
  std::vector<PowerSource> power;
  std::vector<std::shared_ptr<BusDevice>> devices;  // enumeration order, present or not
  // Lets Reload tell an entry removed from the file from a device that was never in it.
  std::set<std::string> fileIds;                    // ids of the file as last read
  nlohmann::json document;                          // the file as last read or written
  // One counter for all devices, so an instance id is not repeated even when a device id is
  // reused.
  std::uint64_t nextInstance = 1;
  EventQueue events;
  // The callback uses this object directly. Being declared after the state it saves, the store is
  // destroyed before that state.
  FlashStore flash{[this] { return SaveFlash(); }};
  std::unique_ptr<FileWatcher> watcher;
};

// Builds the device and its model but neither lists nor announces it; the callers do that. The
// model starts out present, so a device that should begin absent has to be detached afterwards.
std::shared_ptr<BusDevice> VirtualBus::Impl::Make(const ScenarioDevice& config, int port,
                                                  bool fromFile) {
  auto device = std::make_shared<BusDevice>();
  device->config = config;
  device->port = port;
  device->fromFile = fromFile;
  if (config.kind == DeviceKind::Camera) {
    device->camera = std::make_shared<VirtualCamera>(config.camera);
    // The camera's side is read back from the model and not copied from the entry. What the camera
    // made of its entry at start thus does not count as a later change to be written.
    device->sync = FlashSync{device->camera->State(), config.camera};
    // The device owns the camera and the camera owns this handler, so a strong reference would
    // form a ring that is never freed.
    std::weak_ptr<Impl> bus = weak_from_this();
    std::weak_ptr<BusDevice> weakDevice = device;
    device->camera->SetChangeHandler([bus, weakDevice](CameraChange change) {
      if (const auto self = bus.lock()) self->OnCameraChange(weakDevice, change);
    });
    device->modelInstance = device->camera->Instance();
  } else {
    DeviceDescriptorFields fields;
    fields.vendorId = config.camera.vendorId;
    fields.productId = config.camera.productId;
    fields.bcdDevice = config.camera.bcdDevice;
    fields.manufacturer = "Zentrova";
    fields.product = config.camera.productName;
    fields.serial = config.camera.serial;
    device->plain =
        std::make_shared<PlainModel>(StandardDevice::Plain(fields, config.kind == DeviceKind::Hub));
    device->modelInstance = device->plain->Instance();
  }
  device->instanceId = config.id + "@" + std::to_string(nextInstance++);
  return device;
}

// Finds absent devices too, so callers that need one on the bus must also test `present`.
std::shared_ptr<BusDevice> VirtualBus::Impl::FindLocked(const std::string& id) const {
  for (const auto& device : devices) {
    if (device->config.id == id) return device;
  }
  return nullptr;
}

std::shared_ptr<BusDevice> VirtualBus::Impl::FindInstanceLocked(
    const std::string& instanceId) const {
  for (const auto& device : devices) {
    // Only the current arrival matches: an info listed as "cam@3" finds nothing once the camera
    // has come back as "cam@7".
    if (device->present && device->instanceId == instanceId) return device;
  }
  return nullptr;
}

UsbDeviceInfo VirtualBus::Impl::InfoLocked(const BusDevice& device) const {
  UsbDeviceInfo info;
  info.instanceId = device.instanceId;
  info.vendorId = device.config.camera.vendorId;
  info.productId = device.config.camera.productId;
  info.bcdDevice = device.config.camera.bcdDevice;
  info.locationId = device.config.locationId.value_or(0);
  info.serialNumber = device.config.camera.serial;
  info.productName = device.config.camera.productName;
  std::optional<std::string> parent = device.config.parent;
  // Goes from the nearest hub up to the root. The bound on depth ends the walk even if parents
  // formed a loop, and a hub no longer listed ends the chain early.
  for (std::size_t depth = 0; parent && depth < devices.size(); ++depth) {
    const auto hub = FindLocked(*parent);
    if (!hub) break;
    info.ancestors.push_back(UsbAncestor{hub->config.camera.productId});
    parent = hub->config.parent;
  }
  return info;
}

bool VirtualBus::Impl::ParentPresentLocked(const BusDevice& device) const {
  if (!device.config.parent) return true;
  // One level is enough: unplugging a hub detaches everything below it, and Plug and Replug refuse
  // a device whose hub is absent.
  const auto parent = FindLocked(*device.config.parent);
  return parent && parent->present;
}

// Returns the model's new number, which the caller must store in modelInstance.
std::uint64_t VirtualBus::Impl::AttachModel(BusDevice& device) {
  if (device.camera) {
    device.camera->Attach();
    return device.camera->Instance();
  }
  return device.plain->Attach();
}

void VirtualBus::Impl::DetachLocked(BusDevice& device) {
  // Both flags are needed: this one hides the device from listing and opening, the model's makes
  // requests on open handles fail. Posting the removal is left to the caller.
  device.present = false;
  if (device.camera) {
    device.camera->Detach();
  } else {
    device.plain->Detach();
  }
}

std::vector<std::shared_ptr<BusDevice>> VirtualBus::Impl::SubtreeLocked(
    const std::string& id) const {
  // Children before their hub, as a hub's removal reports them.
  std::vector<std::shared_ptr<BusDevice>> subtree;
  // Depth first: for hub A holding hub B holding camera C the result is C, B, A. Absent devices
  // are included, so callers skip those.
  for (const auto& device : devices) {
    if (device->config.parent && *device->config.parent == id) {
      for (auto& below : SubtreeLocked(device->config.id)) subtree.push_back(below);
    }
  }
  if (auto self = FindLocked(id)) subtree.push_back(self);
  return subtree;
}

void VirtualBus::Impl::OnCameraChange(const std::weak_ptr<BusDevice>& weakDevice,
                                      CameraChange change) {
  const auto device = weakDevice.lock();
  if (!device) return;
  // The device stays on the bus, so there is no event to post and the save can wait for a batch.
  if (change == CameraChange::EepromChanged) {
    RequestSave();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    // An unplug got here first and has already reported the removal.
    if (!device->present) return;
    // Taken before the instance id changes, so that the removal names the id watchers know.
    const UsbDeviceInfo before = InfoLocked(*device);
    if (change == CameraChange::Left) {
      device->present = false;
      events.Post(UsbEvent{UsbEvent::Kind::Removal, before});
    } else {
      // The camera came back as a new instance. Watchers see the old id leave and a new one
      // arrive, and infos from before stop matching.
      device->modelInstance = device->camera->Instance();
      device->instanceId = device->config.id + "@" + std::to_string(nextInstance++);
      events.Post(UsbEvent{UsbEvent::Kind::Removal, before});
      events.Post(UsbEvent{UsbEvent::Kind::Arrival, InfoLocked(*device)});
    }
  }
  // A camera that rebooted away for good runs, when plugged again, what its reboot applied.
  if (!path.empty()) flash.SaveNow();
}

void VirtualBus::Impl::RequestSave() {
  if (!path.empty()) flash.RequestSave();
}

// Works in three steps: copy what is needed under the mutex, merge and write without it, then
// store the result under it again. File access thus does not hold up the bus, and the shared
// pointers keep the cameras alive should a reload drop them meanwhile.
std::string VirtualBus::Impl::SaveFlash() {
  if (path.empty()) return {};
  std::vector<std::shared_ptr<BusDevice>> cameras;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& device : devices) {
      // A camera added by Plug is not kept in the file, even if its id was once there.
      if (device->fromFile && device->camera) cameras.push_back(device);
    }
  }
  // The states are taken while no other save runs, so the last write holds the latest flash.
  std::vector<CameraFlash> states;
  nlohmann::json doc;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The state is left empty here and filled in below, with the mutex released.
    for (const auto& device : cameras) states.push_back({device->config.id, {}, device->sync});
    doc = document;
  }
  // Read after the sync points. A change made after this read differs from the sync stored below,
  // so the next save picks it up.
  for (std::size_t i = 0; i < cameras.size(); ++i) states[i].state = cameras[i]->camera->State();
  std::string error;
  const bool saved = ScenarioFile::WriteBack(path, states, doc, error);
  std::lock_guard<std::mutex> lock(mutex);
  // The sync points and the document stay as they were, so the next save finds the same changes
  // again.
  if (!saved) return "virtual USB bus: " + error;
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    // A camera whose entry has gone from the file was not written, so its sync point must not
    // advance.
    if (states[i].listed) cameras[i]->sync = std::move(states[i].sync);
  }
  document = std::move(doc);
  return {};
}

// Compares ids only. A device whose id is still listed keeps its model and settings even if its
// entry changed, so rewriting fields such as a camera's flash makes no device leave or arrive.
void VirtualBus::Impl::Reload() {
  std::string error;
  auto scenario = ScenarioFile::Read(path, error);
  if (!scenario) return;  // half written or broken: keep the bus as it is
  std::lock_guard<std::mutex> lock(mutex);
  std::set<std::string> ids;
  for (const auto& device : scenario->devices) ids.insert(device.id);
  std::vector<UsbEvent> posted;
  // Vanished ids leave (children first); their models go with them.
  for (const std::string& id : fileIds) {
    if (ids.count(id) != 0) continue;
    const auto gone = FindLocked(id);
    // Plug may have put its own device under an id from the file; that one stays.
    if (!gone || !gone->fromFile) continue;
    for (const auto& device : SubtreeLocked(id)) {
      // A device already taken out along with its hub is not reported a second time when its own
      // id comes up.
      if (device->present) {
        // Built while the hubs are still in the list, since the ancestors are looked up there.
        posted.push_back(UsbEvent{UsbEvent::Kind::Removal, InfoLocked(*device)});
        DetachLocked(*device);
      }
    }
    // Only the vanished device is dropped. One below it whose own id has not vanished, such as a
    // plugged one, stays listed as absent.
    devices.erase(std::remove(devices.begin(), devices.end(), gone), devices.end());
  }
  // New ids arrive, in file order, where the file puts them.
  std::vector<std::shared_ptr<BusDevice>> ordered;
  std::map<std::string, int> ports;
  for (const auto& config : scenario->devices) {
    // Every entry counts, known or new, so a port follows from the position below its parent: the
    // third entry under a hub gets 3. Root devices share the empty key.
    const int port = ++ports[config.parent.value_or("")];
    if (auto known = FindLocked(config.id)) {
      ordered.push_back(known);
      continue;
    }
    auto device = Make(config, port, true);
    ordered.push_back(device);
    // Listed at once, because the two calls below look up hubs in this list and a later entry may
    // name this device as its parent.
    devices.push_back(device);
    if (ParentPresentLocked(*device)) {
      posted.push_back(UsbEvent{UsbEvent::Kind::Arrival, InfoLocked(*device)});
    } else {
      // Its hub is unplugged, so it starts absent and without an event; Replug can bring it in
      // once the hub is back.
      DetachLocked(*device);
    }
  }
  for (const auto& device : devices) {
    // Devices that are not in the file follow those that are, in their previous order.
    if (std::find(ordered.begin(), ordered.end(), device) == ordered.end())
      ordered.push_back(device);
  }
  devices = std::move(ordered);
  fileIds = std::move(ids);
  timeScale = scenario->timeScale;
  power = scenario->powerSources;
  document = std::move(scenario->document);
  // Posted last, when the list and settings are complete, and still under the mutex, so no other
  // change's events get in between.
  for (auto& event : posted) events.Post(std::move(event));
}

// Posts no arrivals: the first devices are found by enumerating.
void VirtualBus::Impl::Populate(Scenario scenario, bool fromFile) {
  std::lock_guard<std::mutex> lock(mutex);
  timeScale = scenario.timeScale;
  power = scenario.powerSources;
  std::map<std::string, int> ports;
  for (const auto& config : scenario.devices) {
    devices.push_back(Make(config, ++ports[config.parent.value_or("")], fromFile));
    if (fromFile) fileIds.insert(config.id);
  }
  document = std::move(scenario.document);
}

VirtualBus::VirtualBus() : impl_(std::make_shared<Impl>()) {}

VirtualBus::~VirtualBus() {
  // Stopped first so that it starts no further reload. The store is stopped before the mutex is
  // taken below, as a save still running needs that mutex to finish.
  impl_->watcher.reset();
  impl_->flash.Stop();
  // Nobody asked (no run ended): the console is the last place to say it.
  if (const std::string fault = impl_->flash.UntoldFault(); !fault.empty()) {
    std::fprintf(stderr, "%s\n", fault.c_str());
  }
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Cameras keep working for handles still open; they just stop reporting to this bus.
  for (const auto& device : impl_->devices) {
    if (device->camera) device->camera->SetChangeHandler(nullptr);
  }
}

std::shared_ptr<VirtualBus> VirtualBus::Load(const std::string& path, std::string& error) {
  auto scenario = ScenarioFile::Read(path, error);
  if (!scenario) return nullptr;
  std::shared_ptr<VirtualBus> bus(new VirtualBus());
  // Through a link the write-back must replace the file, not the link.
  std::error_code ignored;
  const auto target = std::filesystem::canonical(path, ignored);
  // If the path cannot be resolved, it is used as given.
  bus->impl_->path = target.empty() ? path : target.string();
  // Must come before the watcher, whose reloads compare the file with the ids recorded here.
  bus->impl_->Populate(std::move(*scenario), true);
  std::weak_ptr<Impl> weak = bus->impl_;
  // The watcher belongs to the bus's state, so its callback holds only a weak reference; a strong
  // one would keep both alive forever.
  bus->impl_->watcher = std::make_unique<FileWatcher>(bus->impl_->path, [weak] {
    if (const auto self = weak.lock()) self->Reload();
  });
  return bus;
}

std::shared_ptr<VirtualBus> VirtualBus::FromText(const std::string& text, std::string& error) {
  auto scenario = Scenario::Parse(text, "scenario", error);
  if (!scenario) return nullptr;
  std::shared_ptr<VirtualBus> bus(new VirtualBus());
  // The path stays empty, which turns off saving, and no watcher is made.
  bus->impl_->Populate(std::move(*scenario), false);
  return bus;
}

double VirtualBus::TimeScale() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->timeScale;
}

std::vector<UsbDeviceInfo> VirtualBus::Enumerate() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::vector<UsbDeviceInfo> infos;
  for (const auto& device : impl_->devices) {
    if (device->present) infos.push_back(impl_->InfoLocked(*device));
  }
  return infos;
}

std::unique_ptr<IUsbDevice> VirtualBus::Open(const UsbDeviceInfo& info, std::uint32_t& error) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const auto device = impl_->FindInstanceLocked(info.instanceId);
  if (!device) {
    error = usbresult::kNoDevice;
    return nullptr;
  }
  error = usbresult::kSuccess;
  // Lookup and instance number come from the same locked section, so the handle belongs to the
  // very arrival that `info` names.
  return std::make_unique<BusHandle>(device, device->modelInstance);
}

std::vector<std::uint8_t> VirtualBus::ReadDescriptors(const UsbDeviceInfo& info) {
  std::shared_ptr<BusDevice> device;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    device = impl_->FindInstanceLocked(info.instanceId);
  }
  if (!device) return {};
  // Read after the bus's mutex is released; the shared pointer keeps the device alive. A device
  // that left before the lookup gives an empty result.
  return device->camera ? device->camera->Descriptors() : device->plain->Descriptors();
}

std::unique_ptr<IUsbWatch> VirtualBus::Watch(std::function<void(const UsbEvent&)> callback) {
  return impl_->events.Watch(std::move(callback));
}

std::vector<PowerSource> VirtualBus::PowerSources() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->power;
}

bool VirtualBus::Plug(const std::string& deviceJson, std::string& error) {
  ScenarioDevice config;
  if (!Scenario::ParseDeviceText(deviceJson, config, error)) return false;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Only a present device blocks the id. An absent one is replaced further down by a new model
  // built from this JSON, whereas Replug brings back the old one.
  if (const auto known = impl_->FindLocked(config.id); known && known->present) {
    error = "device \"" + config.id + "\" is on the bus already";
    return false;
  }
  int port = 0;
  if (config.parent) {
    const auto parent = impl_->FindLocked(*config.parent);
    if (!parent || !parent->present || parent->config.kind != DeviceKind::Hub) {
      error = "device \"" + config.id + "\": no hub \"" + *config.parent + "\" on the bus";
      return false;
    }
  }
  if (!config.locationId) {
    std::set<int> used;
    for (const auto& device : impl_->devices) {
      // Only present siblings hold a port, so an unplugged one's can be given out again. Devices
      // plugged with a written location have port 0, which is never tried.
      if (device->present && device->config.parent == config.parent) used.insert(device->port);
    }
    // Takes the lowest gap: with ports 1 and 3 in use the new device gets 2.
    port = 1;
    while (used.count(port) != 0) ++port;
    std::optional<std::uint32_t> parentLocation;
    // The lookup cannot fail, as the hub was checked above under the same lock.
    if (config.parent) parentLocation = impl_->FindLocked(*config.parent)->config.locationId;
    // Yields nothing once the port passes 15 or the hub is nested too deep, and the plug is then
    // refused.
    config.locationId = Scenario::DerivedLocation(parentLocation, port);
    if (!config.locationId) {
      error = "device \"" + config.id + "\": no free port for a derived location id";
      return false;
    }
  }
  // Done after the last check, so a refused plug leaves the list as it was.
  if (const auto known = impl_->FindLocked(config.id)) {
    impl_->devices.erase(std::remove(impl_->devices.begin(), impl_->devices.end(), known),
                         impl_->devices.end());
  }
  auto device = impl_->Make(config, port, false);
  impl_->devices.push_back(device);
  impl_->events.Post(UsbEvent{UsbEvent::Kind::Arrival, impl_->InfoLocked(*device)});
  return true;
}

bool VirtualBus::Unplug(const std::string& id) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const auto device = impl_->FindLocked(id);
  if (!device || !device->present) return false;
  // Everything below a hub leaves with it, the deepest devices first. All stay listed as absent
  // and keep their models.
  for (const auto& gone : impl_->SubtreeLocked(id)) {
    if (!gone->present) continue;
    impl_->events.Post(UsbEvent{UsbEvent::Kind::Removal, impl_->InfoLocked(*gone)});
    impl_->DetachLocked(*gone);
  }
  return true;
}

bool VirtualBus::Replug(const std::string& id) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const auto device = impl_->FindLocked(id);
  // A device cannot return before its hub. Replugging a hub brings back the hub alone, so each
  // device below needs its own call afterwards.
  if (!device || device->present || !impl_->ParentPresentLocked(*device)) return false;
  // The same model is attached again, so a camera returns with the state it has; only the instance
  // numbers are new.
  device->modelInstance = impl_->AttachModel(*device);
  device->instanceId = id + "@" + std::to_string(impl_->nextInstance++);
  device->present = true;
  impl_->events.Post(UsbEvent{UsbEvent::Kind::Arrival, impl_->InfoLocked(*device)});
  return true;
}

std::shared_ptr<VirtualCamera> VirtualBus::Camera(const std::string& id) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const auto device = impl_->FindLocked(id);
  // An unplugged camera is returned as well; an unknown id or a plain device gives null.
  return device ? device->camera : nullptr;
}

std::string VirtualBus::FlushWrites() { return impl_->flash.TakeFault(); }

void VirtualBus::FlushEvents() {
  // Called without the bus's mutex, which a save needs in order to finish.
  impl_->flash.WaitForSaves();
  impl_->events.Flush();
}

}  // namespace zentrova::platform::virtualbus
