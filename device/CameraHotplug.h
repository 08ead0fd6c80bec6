#pragma once
// Watches the USB bus for the maker's devices and tells registered handlers, on the thread that
// created the provider (through that thread's dispatcher).
#include <memory>
#include <string>

#include "device/IPnpProvider.h"

namespace zentrova::util {

class CameraHotplug : public IPnpProvider {
 public:
  // Throws std::runtime_error when the host's USB bus cannot be watched.
  CameraHotplug();
  ~CameraHotplug() override;
  CameraHotplug(const CameraHotplug&) = delete;
  CameraHotplug& operator=(const CameraHotplug&) = delete;

  bool RegisterDeviceEventHandler(IPnpEventHandler* handler) override;
  bool UnregisterDeviceEventHandler(IPnpEventHandler* handler) override;

  // "\\?\LOC_<signed decimal>&VID_<4 lower hex>&PID_<4 lower hex>"
  static std::string GenerateDevicePath(unsigned vendor, unsigned product, unsigned location);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace zentrova::util
