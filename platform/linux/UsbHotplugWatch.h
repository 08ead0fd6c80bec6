#pragma once
// Arrivals and removals of USB devices from udev's monitor, delivered on a thread of its own.
#include <functional>
#include <memory>
#include <thread>

#include "platform/UsbHost.h"

namespace zentrova::platform::linuxhost {

class UsbHotplugWatch : public IUsbWatch {
 public:
  using Callback = std::function<void(const UsbEvent&)>;

  // Listens before it returns, so every later event is seen and no earlier one; nullptr when
  // udev's monitor cannot be set up.
  static std::unique_ptr<UsbHotplugWatch> Start(Callback callback);
  // Stops the thread and waits for a callback in progress (unless called from that callback).
  ~UsbHotplugWatch() override;
  UsbHotplugWatch(const UsbHotplugWatch&) = delete;
  UsbHotplugWatch& operator=(const UsbHotplugWatch&) = delete;

 private:
  struct State;
  explicit UsbHotplugWatch(std::shared_ptr<State> state);
  static void Run(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace zentrova::platform::linuxhost
