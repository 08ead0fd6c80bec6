#include "app/UsbHostChoice.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "backend/ExtensionUnits.h"
#include "base/Clock.h"
#include "platform/Bundle.h"
#include "platform/UsbHost.h"
#include "platform/linux/LinuxUsbHost.h"
#include "platform/recording/RecordingHost.h"
#include "platform/recording/ReplayHost.h"
#include "platform/virtual/VirtualBus.h"

namespace zentrova::fwupdate::app {

namespace {

namespace recording = platform::recording;

struct Choice {
  bool ok = true;
  std::string error;
};

// The hosts that have something to say when the run ends; the installed host owns them too.
std::mutex hostsMutex;
std::shared_ptr<recording::RecordingHost> recorder;
std::shared_ptr<recording::ReplayHost> replay;

const char* Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

std::string GuidText(const util::guid& guid) {
  const std::array<std::uint8_t, 16> bytes = util::to_GUID(guid);
  const std::string hex = recording::Hex(bytes.data(), bytes.size());
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

// The device layer's catalogue, for the names a recording shows beside each class request.
recording::ControlNaming CatalogueNames() {
  recording::ControlNaming naming;
  const std::pair<const util::guid*, const char*> units[] = {
      {&backend::ZENTROVA_TEST_DEBUG, "ZENTROVA_TEST_DEBUG"},
      {&backend::ZENTROVA_DEVICE_INFO, "ZENTROVA_DEVICE_INFO"},
      {&backend::AIT_CUSTOM, "AIT_CUSTOM"},
      {&backend::PERIPHERAL_CONTROL, "PERIPHERAL_CONTROL"}};
  for (const auto& [guid, name] : units) naming.units.push_back({GuidText(*guid), name});
  for (const backend::XuControl* control :
       {&backend::IXU_FIRMWARE_VERSION, &backend::IXU_EEPROM_VERSION, &backend::IXU_VBLE_VERSION,
        &backend::TXU_EEPROM_ADDRESS, &backend::TXU_EEPROM_ACCESS, &backend::AITXU_SET_FW_DATA,
        &backend::AITXU_SET_MMP, &backend::AITXU_GET_MMP_RESULT, &backend::REBOOT_CONTROL}) {
    naming.controls.push_back({GuidText(*control->unit), control->selector, control->name});
  }
  return naming;
}

recording::RecordingOrigin Origin(const char* host) {
  recording::RecordingOrigin origin;
  origin.host = host;
  std::string version = "zova-fwupdate";
  if (!platform::Bundle::MainError()) {
    const platform::Bundle& bundle = platform::Bundle::Main();
    version += " " + bundle.InfoString("CFBundleShortVersionString").value_or("0.0") + " (" +
               bundle.InfoString("CFBundleVersion").value_or("0") + ")";
  }
  origin.program = version;
  utsname name{};
  if (::uname(&name) == 0) origin.kernel = name.release;
  return origin;
}

// Time for a replay: every thread's waits shortened by one factor, and Now() running faster
// by that factor for all of them. A scaled clock lets each shortened wait push Now() ahead for
// every thread, so one thread's idle polls would use up another's deadline before it has asked
// the recording anything.
class ReplayClock : public util::IClock {
 public:
  explicit ReplayClock(double factor) : factor_(factor) {}
  std::chrono::steady_clock::time_point Now() override {
    const auto real = std::chrono::steady_clock::now() - start_;
    return start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(real / factor_);
  }
  void SleepFor(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(util::ScaledClock::Scaled(duration, factor_));
  }

 private:
  const double factor_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// A hundredth: the sample update's 50 s of waits take half a second, and a 30 s deadline still
// leaves 300 ms for the few requests that meet it.
constexpr double kReplayTimeFactor = 0.01;

Choice Refused(std::string error) {
  platform::SetHost(nullptr, error);
  return {false, std::move(error)};
}

Choice Choose() {
  const char* scenario = Setting("ZOVA_VIRTUAL_USB");
  const char* replayFile = Setting("ZOVA_REPLAY");
  const char* recordFile = Setting("ZOVA_RECORD");
  if (scenario != nullptr && replayFile != nullptr) {
    return Refused("ZOVA_VIRTUAL_USB and ZOVA_REPLAY are both set; a run uses one of them");
  }
  if (recordFile != nullptr) {
    // Refused before the run, not after an update whose recording could not be kept.
    if (std::string refused = recording::CheckRecordingTarget(recordFile); !refused.empty()) {
      return Refused(refused);
    }
  }

  std::shared_ptr<platform::IUsbHost> host;
  const char* kind = "linux";
  if (replayFile != nullptr) {
    std::string error;
    std::shared_ptr<recording::ReplayHost> loaded = recording::ReplayHost::Load(replayFile, error);
    if (!loaded) return Refused(error);
    // A replay answers at once: the updater's waits would only wait for nothing.
    util::SetClock(std::make_shared<ReplayClock>(kReplayTimeFactor));
    std::lock_guard<std::mutex> lock(hostsMutex);
    replay = loaded;
    host = std::move(loaded);
    kind = "replay";
  } else if (scenario != nullptr) {
    std::string error;
    std::shared_ptr<platform::virtualbus::VirtualBus> bus =
        platform::virtualbus::VirtualBus::Load(scenario, error);
    if (!bus) return Refused(error.empty() ? "the virtual USB bus is unusable" : error);
    util::SetClock(std::make_shared<util::ScaledClock>(bus->TimeScale()));
    host = std::move(bus);
    kind = "virtual";
  } else {
    host = std::make_shared<platform::linuxhost::LinuxUsbHost>();
  }

  if (recordFile != nullptr) {
    recording::RecordingOptions options;
    options.path = recordFile;
    options.origin = Origin(kind);
    options.naming = CatalogueNames();
    const char* mask = Setting("ZOVA_RECORD_MASK_SERIAL");
    options.maskSerials = mask != nullptr && std::strcmp(mask, "0") != 0;
    options.keepErrno = std::strcmp(kind, "linux") == 0;
    auto wrapped = std::make_shared<recording::RecordingHost>(std::move(host), std::move(options));
    std::lock_guard<std::mutex> lock(hostsMutex);
    recorder = wrapped;
    host = std::move(wrapped);
  }
  platform::SetHost(std::move(host));
  return {};
}

}  // namespace

bool PrepareUsbHost(std::string& error) {
  static std::once_flag once;
  static Choice choice;
  // Threads that arrive during the first call wait for its result.
  std::call_once(once, [] { choice = Choose(); });
  error = choice.error;
  return choice.ok;
}

void SaveUsbRecording() {
  std::shared_ptr<recording::RecordingHost> host;
  {
    std::lock_guard<std::mutex> lock(hostsMutex);
    host = recorder;
  }
  if (!host) return;
  if (const std::string error = host->Save(); !error.empty()) {
    std::fprintf(stderr, "zova-fwupdate: the recording was not written: %s\n", error.c_str());
  }
}

bool ReleaseUsbHost() {
  SaveUsbRecording();
  std::shared_ptr<recording::ReplayHost> replayed;
  {
    std::lock_guard<std::mutex> lock(hostsMutex);
    replayed = std::move(replay);
    recorder.reset();
  }
  // A divergence was said when it happened; a run that stopped short is said here.
  const bool replayedAll = !replayed || replayed->Finish().empty();
  replayed.reset();
  platform::SetHost(nullptr, "the USB host has been released");
  return replayedAll;
}

}  // namespace zentrova::fwupdate::app
