#pragma once
// Serves one virtual camera to a usbredir peer (QEMU's usb-redir device) on a connected stream
// socket: we play the protocol's usb-host side and every request is answered by the model.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/virtual/VirtualCamera.h"

namespace zentrova::tools::usbredir {

struct UsbRedirCameraOptions {
  // How long a rebooting camera stays off the bus before it connects again.
  std::chrono::milliseconds rebootTime{1000};
  // One line per diagnostic (refused packets, protocol errors, reboots).
  std::function<void(const std::string&)> log;
  // Also log every request and its answer.
  bool verbose = false;
  // Called when the camera's flash changed and should be saved: after a reboot, after it left
  // the bus, for EEPROM writes `saveInterval` after the first change not saved yet (so a run of
  // byte writes is saved in batches), and at the end of a session with changes not saved yet.
  std::function<void()> saveFlash;
  std::chrono::milliseconds saveInterval{100};
};

// What happened during a session, for diagnostics and tests.
struct UsbRedirCameraStats {
  std::uint64_t controlRequests = 0;  // control transfers answered by the model
  std::uint64_t refused = 0;          // malformed packets (by the parser or by us)
  std::uint64_t connects = 0;         // device_connect packets sent
  std::uint64_t disconnects = 0;      // device_disconnect packets sent
};

class UsbRedirCamera {
 public:
  // `fd` is a connected stream socket; it is made non-blocking and owned (closed) by this.
  UsbRedirCamera(platform::virtualbus::VirtualCamera& camera, int fd,
                 UsbRedirCameraOptions options);
  ~UsbRedirCamera();
  UsbRedirCamera(const UsbRedirCamera&) = delete;
  UsbRedirCamera& operator=(const UsbRedirCamera&) = delete;

  // Serves until the peer closes the connection (true), the connection fails (false), or
  // `stop` becomes true (true); checks `stop` at least every 100 ms.
  bool Serve(const std::atomic<bool>& stop);

  UsbRedirCameraStats Stats() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zentrova::tools::usbredir
