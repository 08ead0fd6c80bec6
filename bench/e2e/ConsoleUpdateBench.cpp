// Times whole console updates of the virtual camera.
//
//   zova_bench_console_update cost [RUNS]   --silentupdate with timeScale 0 and a main firmware
//                                           image of 64 KiB, 1 MiB and 16 MiB: wall time and
//                                           peak memory of the program, cost per MiB
//   zova_bench_console_update record [RUNS] the same updates with and without ZOVA_RECORD, runs
//                                           alternating: median wall and CPU time of each,
//                                           their ratio, peak memory, the recording's size
//   zova_bench_console_update waits         the waits the update itself asks for (sample images)
//   zova_bench_console_update realtime      --silentupdate of the sample at timeScale 1 beside
//                                           those waits (takes minutes)
//   zova_bench_console_update eeprom        the EEPROM task alone at timeScale 1, image 1.5, on
//                                           the sample camera at 1.4 and on a camera that holds
//                                           release 1.4 of the image: time from the task's
//                                           first to its last EEPROM request, writes and reads
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/UsbHostChoice.h"
#include "backend/EepromImage.h"
#include "base/Clock.h"
#include "cli/ConsoleUpdater.h"
#include "platform/UsbHost.h"
#include "platform/virtual/VirtualBus.h"
#include "tools/samples/SampleImages.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using zentrova::tools::SampleSettings;

const std::string kBinary = ZOVA_FWUPDATE_BINARY;
const std::string kBundle = ZOVA_BUILD_BUNDLE_DIR;

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A bundle with the sample images, the main firmware made `videoSize` bytes long.
fs::path MakeBundle(const fs::path& root, std::size_t videoSize) {
  SampleSettings settings;
  settings.videoSize = videoSize;
  fs::path dir = root / ("bundle-" + std::to_string(videoSize));
  fs::create_directories(dir);
  WriteBytes(dir / "VIDEO.bin", zentrova::tools::MakeVideoImage(settings));
  WriteBytes(dir / "EEPROM.bin", zentrova::tools::MakeEepromImage(settings));
  WriteBytes(dir / "VIDEOBLE.bin", zentrova::tools::MakeBleImage(settings));
  fs::copy_file(fs::path(kBundle) / "Info.plist", dir / "Info.plist",
                fs::copy_options::overwrite_existing);
  return dir;
}

// A fresh copy of the sample scenario at `timeScale`.
fs::path MakeScenario(const fs::path& root, double timeScale) {
  nlohmann::json scenario = nlohmann::json::parse(zentrova::tools::MakeSampleScenario());
  scenario["timeScale"] = timeScale;
  fs::path path = root / "scenario.json";
  std::ofstream(path, std::ios::trunc) << scenario.dump(2);
  return path;
}

struct Run {
  int status = -1;
  double seconds = 0;
  double cpuSeconds = 0;  // user and system: less moved by the machine's load than the wall
  long peakKiB = 0;
};

// The program with its output thrown away; the peak memory is the child's own. With
// `recording`, the run records its USB conversation into that file.
Run RunProgram(const fs::path& bundle, const fs::path& scenario, const fs::path& recording = {}) {
  const auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    setenv("ZOVA_BUNDLE_DIR", bundle.c_str(), 1);
    setenv("ZOVA_VIRTUAL_USB", scenario.c_str(), 1);
    if (recording.empty()) {
      unsetenv("ZOVA_RECORD");
    } else {
      setenv("ZOVA_RECORD", recording.c_str(), 1);
    }
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    execl(kBinary.c_str(), kBinary.c_str(), "--silentupdate", static_cast<char*>(nullptr));
    _exit(127);
  }
  Run run;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peakKiB = usage.ru_maxrss;
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return run;
}

fs::path WorkDir() {
  const char* tmp = std::getenv("TMPDIR");
  fs::path dir =
      fs::path(tmp != nullptr ? tmp : "/tmp") / ("zova-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  return dir;
}

int Cost(int runs) {
  const fs::path root = WorkDir();
  std::printf("--silentupdate, timeScale 0, best of %d runs\n", runs);
  std::printf("%12s %10s %12s %14s\n", "VIDEO.bin", "wall s", "peak MiB", "peak/image");
  std::map<std::size_t, double> best;
  for (std::size_t size : {std::size_t{64} << 10, std::size_t{1} << 20, std::size_t{16} << 20}) {
    const fs::path bundle = MakeBundle(root, size);
    Run fastest;
    fastest.seconds = 1e9;
    for (int i = 0; i < runs; ++i) {
      Run run = RunProgram(bundle, MakeScenario(root, 0));
      if (run.status != 0) {
        std::fprintf(stderr, "the update failed with status %d\n", run.status);
        return 1;
      }
      if (run.seconds < fastest.seconds) fastest = run;
    }
    best[size] = fastest.seconds;
    std::printf("%9zu KiB %10.3f %12.1f %14.2f\n", size >> 10, fastest.seconds,
                fastest.peakKiB / 1024.0, fastest.peakKiB * 1024.0 / static_cast<double>(size));
  }
  const double perMiB = (best[std::size_t{16} << 20] - best[std::size_t{1} << 20]) / 15.0;
  std::printf("cost per MiB of main firmware (16 MiB run - 1 MiB run) / 15: %.4f s\n", perMiB);
  fs::remove_all(root);
  return 0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// What recording costs: each size's runs with and without ZOVA_RECORD alternate, so that a
// change in the machine's load falls on both alike.
int RecordCost(int runs) {
  const fs::path root = WorkDir();
  const fs::path recording = root / "recording.json";
  std::printf("--silentupdate, timeScale 0, median of %d runs each, with ZOVA_RECORD and without\n",
              runs);
  std::printf("%12s %9s %9s %7s %9s %9s %7s %9s %9s %11s\n", "VIDEO.bin", "wall s", "+rec s",
              "ratio", "cpu s", "+rec s", "ratio", "peak MiB", "+rec MiB", "file KiB");
  for (std::size_t size : {std::size_t{64} << 10, std::size_t{1} << 20, std::size_t{16} << 20}) {
    const fs::path bundle = MakeBundle(root, size);
    std::vector<double> wall[2];
    std::vector<double> cpu[2];
    long peak[2] = {0, 0};
    std::uintmax_t fileBytes = 0;
    for (int i = 0; i < runs; ++i) {
      for (int recorded = 0; recorded < 2; ++recorded) {
        fs::remove(recording);
        Run run = RunProgram(bundle, MakeScenario(root, 0), recorded ? recording : fs::path());
        if (run.status != 0) {
          std::fprintf(stderr, "the update failed with status %d\n", run.status);
          return 1;
        }
        wall[recorded].push_back(run.seconds);
        cpu[recorded].push_back(run.cpuSeconds);
        peak[recorded] = std::max(peak[recorded], run.peakKiB);
        if (recorded) fileBytes = fs::file_size(recording);
      }
    }
    const double w0 = Median(wall[0]);
    const double w1 = Median(wall[1]);
    const double c0 = Median(cpu[0]);
    const double c1 = Median(cpu[1]);
    std::printf("%9zu KiB %9.4f %9.4f %7.3f %9.4f %9.4f %7.3f %9.1f %9.1f %11.1f\n", size >> 10, w0,
                w1, w1 / w0, c0, c1, c0 > 0 ? c1 / c0 : 0.0, peak[0] / 1024.0, peak[1] / 1024.0,
                static_cast<double>(fileBytes) / 1024.0);
  }
  fs::remove_all(root);
  return 0;
}

// Real time as the scenario scales it, with the waits the update asks for added up: every wait
// but the console poll's own one-second look on the caller's thread (the listing's version reads
// on that thread are waits of the update).
class WaitRecorder : public zentrova::util::IClock {
 public:
  explicit WaitRecorder(std::thread::id poller) : poller_(poller) {}
  Clock::time_point Now() override { return Clock::now(); }
  void SleepFor(std::chrono::milliseconds duration) override {
    if (std::this_thread::get_id() == poller_ && duration == std::chrono::seconds(1)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    total_ += duration;
    ++count_;
  }
  std::chrono::milliseconds Total() {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
  }
  long Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  std::thread::id poller_;
  std::mutex mutex_;
  std::chrono::milliseconds total_{0};
  long count_ = 0;
};

// One console update in this process on the host and clock set now, its output discarded; the
// update's status, -1 when the updater could not start.
int QuietUpdate(const fs::path& root) {
  std::ofstream null("/dev/null");
  std::streambuf* saved = std::cout.rdbuf(null.rdbuf());
  int status = -1;
  {
    zentrova::fwupdate::clifrontend::ConsoleUpdater updater((root / "bench.log").string(), "1.0",
                                                            "100", false);
    if (updater.Initialize()) {
      updater.InitializeTasks();
      status = updater.PerformUpdate();
    }
  }
  std::cout.rdbuf(saved);
  return status;
}

// Runs the console updater in this process on the sample camera, counting the waits.
std::chrono::milliseconds SampleWaits(long* count) {
  const fs::path root = WorkDir();
  setenv("ZOVA_BUNDLE_DIR", kBundle.c_str(), 1);
  setenv("ZOVA_VIRTUAL_USB", MakeScenario(root, 0).c_str(), 1);
  std::string hostError;
  if (!zentrova::fwupdate::app::PrepareUsbHost(hostError)) {
    std::fprintf(stderr, "%s\n", hostError.c_str());
    return std::chrono::milliseconds(-1);
  }
  // After the host choice, which installs the scenario's own clock.
  auto recorder = std::make_shared<WaitRecorder>(std::this_thread::get_id());
  zentrova::util::ScopedClock clock(recorder);
  const int status = QuietUpdate(root);
  // The bus writes the camera back when it goes; let it go before its folder does.
  zentrova::platform::SetHost(nullptr);
  fs::remove_all(root);
  if (status != 0) {
    std::fprintf(stderr, "the update failed with status %d\n", status);
    return std::chrono::milliseconds(-1);
  }
  if (count != nullptr) *count = recorder->Count();
  return recorder->Total();
}

int Waits() {
  long count = 0;
  const auto total = SampleWaits(&count);
  if (total.count() < 0) return 1;
  std::printf("waits of one update of the sample camera: %ld, %.3f s in all\n", count,
              total.count() / 1000.0);
  return 0;
}

int Realtime() {
  long count = 0;
  const auto waits = SampleWaits(&count);
  if (waits.count() < 0) return 1;
  const fs::path root = WorkDir();
  Run run = RunProgram(kBundle, MakeScenario(root, 1));
  fs::remove_all(root);
  if (run.status != 0) {
    std::fprintf(stderr, "the update failed with status %d\n", run.status);
    return 1;
  }
  const double sum = waits.count() / 1000.0;
  std::printf(
      "timeScale 1: wall %.3f s, prescribed waits %.3f s (%ld waits), excess %.3f s = %.2f %%\n",
      run.seconds, sum, count, run.seconds - sum, 100.0 * (run.seconds - sum) / sum);
  return 0;
}

// Passes everything to the host underneath and notes, for the requests to the EEPROM window
// (unit 4, TXU_EEPROM_ADDRESS 3 and TXU_EEPROM_ACCESS 4) sent from other threads than the
// caller's (the update's worker, not the brand read before it), when they came and what they
// were.
class EepromWindowWatch : public zentrova::platform::IUsbHost {
 public:
  EepromWindowWatch(zentrova::platform::IUsbHost* inner, std::thread::id caller)
      : inner_(inner), caller_(caller) {}

  std::vector<zentrova::platform::UsbDeviceInfo> Enumerate() override {
    return inner_->Enumerate();
  }
  std::unique_ptr<zentrova::platform::IUsbDevice> Open(
      const zentrova::platform::UsbDeviceInfo& device, std::uint32_t& error) override {
    auto opened = inner_->Open(device, error);
    if (!opened) return nullptr;
    return std::make_unique<Device>(std::move(opened), *this);
  }
  std::vector<std::uint8_t> ReadDescriptors(
      const zentrova::platform::UsbDeviceInfo& device) override {
    return inner_->ReadDescriptors(device);
  }
  std::unique_ptr<zentrova::platform::IUsbWatch> Watch(
      std::function<void(const zentrova::platform::UsbEvent&)> callback) override {
    return inner_->Watch(std::move(callback));
  }
  std::vector<zentrova::platform::PowerSource> PowerSources() override {
    return inner_->PowerSources();
  }
  std::string FlushWrites() override { return inner_->FlushWrites(); }

  struct Tally {
    Clock::time_point first{};
    Clock::time_point last{};
    long writes = 0;  // SET_CUR of TXU_EEPROM_ACCESS: bytes stored
    long reads = 0;   // GET_CUR of TXU_EEPROM_ACCESS
    long requests = 0;
  };
  Tally Result() {
    std::lock_guard<std::mutex> lock(mutex_);
    return tally_;
  }

 private:
  class Device : public zentrova::platform::IUsbDevice {
   public:
    Device(std::unique_ptr<zentrova::platform::IUsbDevice> inner, EepromWindowWatch& watch)
        : inner_(std::move(inner)), watch_(watch) {}
    std::uint32_t OpenInterface(std::uint8_t cls, std::uint8_t subClass,
                                std::uint8_t& number) override {
      return inner_->OpenInterface(cls, subClass, number);
    }
    std::uint32_t ControlRequest(const zentrova::platform::ControlSetup& setup, std::uint8_t* data,
                                 std::uint16_t& transferred) override {
      const std::uint32_t result = inner_->ControlRequest(setup, data, transferred);
      watch_.Note(setup);
      return result;
    }

   private:
    std::unique_ptr<zentrova::platform::IUsbDevice> inner_;
    EepromWindowWatch& watch_;
  };

  void Note(const zentrova::platform::ControlSetup& setup) {
    constexpr std::uint8_t kTestDebugUnit = 4;
    constexpr std::uint8_t kGetCur = 0x81;
    constexpr std::uint8_t kSetCur = 0x01;
    const unsigned unit = setup.wIndex >> 8;
    const unsigned selector = setup.wValue >> 8;
    if (unit != kTestDebugUnit || (selector != 3 && selector != 4)) return;
    if (setup.bRequest != kGetCur && setup.bRequest != kSetCur) return;
    if (std::this_thread::get_id() == caller_) return;
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    if (tally_.requests++ == 0) tally_.first = now;
    tally_.last = now;
    if (selector == 4) (setup.bRequest == kSetCur ? tally_.writes : tally_.reads) += 1;
  }

  zentrova::platform::IUsbHost* inner_;
  std::thread::id caller_;
  std::mutex mutex_;
  Tally tally_;
};

// The EEPROM bytes an image puts in, over an erased window of 0x200 bytes, as scenario hex.
std::string EepromBytesOf(const std::vector<std::uint8_t>& image) {
  std::vector<std::uint8_t> eeprom(0x200, 0xFF);
  std::vector<zentrova::fwupdate::backend::S19Block> blocks;
  zentrova::fwupdate::backend::EepromMap map;
  if (!zentrova::fwupdate::backend::ParseS19Image(image, blocks) || !map.Merge(blocks)) return {};
  for (const auto& byte : map.Bytes()) {
    if (byte.address < eeprom.size()) eeprom[byte.address] = byte.value;
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t byte : eeprom) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

// One console update with only the EEPROM image in the bundle, at timeScale 1, in this process.
int EepromCase(const char* name, const std::string& eepromBytes) {
  const fs::path root = WorkDir();
  SampleSettings settings;
  const fs::path bundle = root / "bundle";
  fs::create_directories(bundle);
  WriteBytes(bundle / "EEPROM.bin", zentrova::tools::MakeEepromImage(settings));
  fs::copy_file(fs::path(kBundle) / "Info.plist", bundle / "Info.plist");
  nlohmann::json scenario = nlohmann::json::parse(zentrova::tools::MakeSampleScenario());
  scenario["timeScale"] = 1;
  for (auto& device : scenario["devices"]) {
    if (device.value("kind", "") == "camera" && !eepromBytes.empty()) {
      device["eepromBytes"] = eepromBytes;
    }
  }
  const fs::path scenarioPath = root / "scenario.json";
  std::ofstream(scenarioPath, std::ios::trunc) << scenario.dump(2);
  setenv("ZOVA_BUNDLE_DIR", bundle.c_str(), 1);
  // The bus as the program's host choice makes it, with the watch over it.
  std::string hostError;
  std::shared_ptr<zentrova::platform::virtualbus::VirtualBus> bus =
      zentrova::platform::virtualbus::VirtualBus::Load(scenarioPath.string(), hostError);
  if (!bus) {
    std::fprintf(stderr, "%s\n", hostError.c_str());
    return 1;
  }
  zentrova::util::ScopedClock clock(
      std::make_shared<zentrova::util::ScaledClock>(bus->TimeScale()));
  auto watch = std::make_shared<EepromWindowWatch>(bus.get(), std::this_thread::get_id());
  zentrova::platform::SetHost(watch);
  const int status = QuietUpdate(root);
  const EepromWindowWatch::Tally tally = watch->Result();
  zentrova::platform::SetHost(nullptr);
  bus.reset();
  fs::remove_all(root);
  if (status != 0) {
    std::fprintf(stderr, "the update failed with status %d\n", status);
    return 1;
  }
  std::printf("%-34s %9.3f s %8ld writes %8ld reads %8ld requests\n", name,
              std::chrono::duration<double>(tally.last - tally.first).count(), tally.writes,
              tally.reads, tally.requests);
  return 0;
}

int Eeprom() {
  std::printf("EEPROM task alone, image 1.5, timeScale 1: first to last EEPROM request\n");
  SampleSettings release14;
  release14.eepromVersion = "1.4";
  const std::string held = EepromBytesOf(zentrova::tools::MakeEepromImage(release14));
  if (held.empty()) return 1;
  if (EepromCase("sample camera at 1.4", "") != 0) return 1;
  return EepromCase("camera holding release 1.4", held);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "cost";
  if (mode == "cost") return Cost(argc > 2 ? std::max(1, std::atoi(argv[2])) : 3);
  if (mode == "record") return RecordCost(argc > 2 ? std::max(1, std::atoi(argv[2])) : 5);
  if (mode == "waits") return Waits();
  if (mode == "realtime") return Realtime();
  if (mode == "eeprom") return Eeprom();
  std::fprintf(stderr, "usage: %s cost [RUNS] | record [RUNS] | waits | realtime | eeprom\n",
               argv[0]);
  return 2;
}
