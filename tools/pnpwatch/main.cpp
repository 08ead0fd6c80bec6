// zova-pnpwatch: prints the maker's USB devices as they arrive and leave, through the same PnP
// provider the updater uses:
//   Device arrival: <device path>
//   Device removal: <device path>
// Runs until SIGTERM or SIGINT (or for --seconds N).
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "app/UsbHostChoice.h"
#include "device/CameraHotplug.h"
#include "device/IPnpProvider.h"
#include "platform/Dispatcher.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop = true; }

class PrintingHandler : public zentrova::util::IPnpEventHandler {
 public:
  void OnDeviceAdded(const std::string& devicePath) override {
    std::cout << "Device arrival: " << devicePath << std::endl;
  }
  void OnDeviceRemoved(const std::string& devicePath) override {
    std::cout << "Device removal: " << devicePath << std::endl;
  }
};

}  // namespace

int main(int argc, char** argv) {
  long seconds = -1;
  if (argc == 3 && std::string(argv[1]) == "--seconds") {
    char* end = nullptr;
    seconds = std::strtol(argv[2], &end, 10);
    if (*end != '\0' || seconds < 0) seconds = -2;
  }
  if (argc != 1 && seconds < 0) {
    std::cerr << "usage: zova-pnpwatch [--seconds N]\n";
    return 2;
  }

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  // Events reach the handler on this thread, through the queue it drains below.
  auto dispatcher = std::make_shared<zentrova::platform::QueueDispatcher>();
  zentrova::platform::SetCurrentDispatcher(dispatcher);

  std::string hostError;
  if (!zentrova::fwupdate::app::PrepareUsbHost(hostError)) {
    std::cerr << "zova-pnpwatch: " << hostError << std::endl;
    return 1;
  }
  std::unique_ptr<zentrova::util::CameraHotplug> provider;
  try {
    provider = std::make_unique<zentrova::util::CameraHotplug>();
  } catch (const std::exception& e) {
    std::cerr << "zova-pnpwatch: " << e.what() << std::endl;
    return 1;
  }
  PrintingHandler handler;
  provider->RegisterDeviceEventHandler(&handler);
  std::cerr << "zova-pnpwatch: watching" << std::endl;

  const auto end =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds < 0 ? 0 : seconds);
  while (!g_stop && (seconds < 0 || std::chrono::steady_clock::now() < end)) {
    dispatcher->WaitAndRunPending(std::chrono::milliseconds(100));
  }
  dispatcher->RunPending();
  provider->UnregisterDeviceEventHandler(&handler);
  return 0;
}
