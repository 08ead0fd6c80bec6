// What our device layers cost per extension-unit request, measured against the virtual camera
// with no waiting: the same SET_CUR sent (1) straight to the camera's request handler, (2)
// through the virtual bus's device handle, (3) through UvcCamera::SetXuControl. (3) − (1) is
// the host-side cost of our layers; a real USB 2.0 control transfer takes about 125 µs.
//
//   ninja -C build-<name> device_bench && build-<name>/bench/device/device_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "device/UvcCamera.h"
#include "platform/UsbConstants.h"
#include "platform/UsbHost.h"
#include "platform/virtual/VirtualBus.h"
#include "platform/virtual/VirtualCamera.h"

namespace {

using zentrova::platform::virtualbus::VirtualBus;
namespace platform = zentrova::platform;
namespace util = zentrova::util;

// SetXuControl and GetXuControl take the unit as a GUID, while the hand-built request in
// AddressSetup carries a unit number.
const util::guid kTestDebug("1f5d4ca9-de11-4487-840d-50933c8ec8d1");
const util::guid kDeviceInfo("69678ee4-410f-40db-a850-7420d7d8240e");
constexpr std::uint8_t kEepromAddressSelector = 3;

// One virtual camera reached at three depths: `camera` is its request handler, `handle` the bus's
// open device, and `device` the UvcCamera layer on top.
struct Bench {
  Bench() {
    std::string error;
    bus = VirtualBus::FromText(
        R"({"timeScale": 0, "devices": [{"id": "cam", "video": "2.3.100"}]})", error);
    if (!bus) {
      std::fprintf(stderr, "scenario refused: %s\n", error.c_str());
      std::exit(1);
    }
    // The search that follows is given no bus, so this one has to be installed as the host first.
    platform::SetHost(bus);
    device = zentrova::uvc::UvcCamera::FindDeviceWithParent({util::kMakerVendorId, 0x0881},
                                                            {0x088B, 0x088D, 0x088C, 0xFFFF});
    std::uint32_t openError = 0;
    handle = bus->Open(bus->Enumerate().front(), openError);
    if (!device || !handle) {
      std::fprintf(stderr, "the virtual camera could not be opened\n");
      std::exit(1);
    }
    camera = bus->Camera("cam");
  }

  // SET_CUR of TXU_EEPROM_ADDRESS as the device layer builds it.
  static platform::ControlSetup AddressSetup() {
    platform::ControlSetup setup;
    setup.bmRequestType = platform::usb::kClassInterfaceOut;
    setup.bRequest = platform::usb::uvc::kSetCur;
    // The selector goes in the high byte, so selector 3 gives 0x0300; wIndex carries the unit in
    // its high byte the same way.
    setup.wValue = kEepromAddressSelector << 8;
    setup.wIndex = platform::virtualbus::cameraid::kTestDebugUnit << 8;
    // Must match the two-byte `data` arrays that CameraHandler and BusHandle pass along with this
    // setup.
    setup.wLength = 2;
    return setup;
  }

  // Declared first and so destroyed last: this reference to the bus outlasts the device, the
  // handle and the camera.
  std::shared_ptr<VirtualBus> bus;
  std::unique_ptr<zentrova::uvc::UvcCamera> device;
  std::unique_ptr<platform::IUsbDevice> handle;
  std::shared_ptr<platform::virtualbus::VirtualCamera> camera;
};

// Built on the first call, which each benchmark makes before its timed loop, so opening the camera
// is not measured; later calls return the same camera with whatever state earlier requests left.
Bench& Shared() {
  static Bench bench;
  return bench;
}

void CameraHandler(benchmark::State& state) {
  Bench& bench = Shared();
  const platform::ControlSetup setup = Bench::AddressSetup();
  std::uint8_t data[2] = {0x10, 0x00};
  for (auto _ : state) {
    std::uint16_t transferred = 0;
    const std::uint32_t result = bench.camera->HandleControl(setup, data, transferred);
    // A refusal marks the run as failed, so the time of an error path is not reported as the cost
    // of a request.
    if (result != 0) state.SkipWithError("camera refused the request");
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}

// Sends the same setup and bytes as CameraHandler, so the difference between the two times is what
// the bus's handle adds.
void BusHandle(benchmark::State& state) {
  Bench& bench = Shared();
  const platform::ControlSetup setup = Bench::AddressSetup();
  std::uint8_t data[2] = {0x10, 0x00};
  for (auto _ : state) {
    std::uint16_t transferred = 0;
    const std::uint32_t result = bench.handle->ControlRequest(setup, data, transferred);
    if (result != 0) state.SkipWithError("bus refused the request");
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}

void SetXuControl(benchmark::State& state) {
  Bench& bench = Shared();
  // Built once outside the loop, so that allocating the vector is not counted in the request's
  // time.
  const std::vector<std::uint8_t> data = {0x10, 0x00};
  for (auto _ : state) {
    const util::Result result =
        bench.device->SetXuControl(kTestDebug, kEepromAddressSelector, data);
    if (!result) state.SkipWithError("SetXuControl failed");
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}

// A read is two requests (GET_LEN, then GET_CUR); reported per read.
void GetXuControl(benchmark::State& state) {
  Bench& bench = Shared();
  std::vector<std::uint8_t> data;
  for (auto _ : state) {
    const util::Result result = bench.device->GetXuControl(kDeviceInfo, 1, data);
    if (!result) state.SkipWithError("GetXuControl failed");
    benchmark::DoNotOptimize(data.data());
  }
  // An item here is one read, so 1000 items stand for 2000 control requests; halve the time per
  // item before comparing it with the benchmarks above.
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(CameraHandler);
BENCHMARK(BusHandle);
BENCHMARK(SetXuControl);
BENCHMARK(GetXuControl);

}  // namespace

BENCHMARK_MAIN();
