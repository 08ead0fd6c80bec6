// Times whole console updates of the virtual camera.
//
//   zova_bench_console_update cost [RUNS]   --silentupdate with timeScale 0 and a main firmware
//                                           image of 64 KiB, 1 MiB and 16 MiB: wall time and
//                                           peak memory of the program, cost per MiB
//   zova_bench_console_update waits         the waits the update itself asks for (sample images)
//   zova_bench_console_update realtime      --silentupdate of the sample at timeScale 1 beside
//                                           those waits (takes minutes)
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
#include "cli/ConsoleUpdater.h"
#include "base/Clock.h"
#include "platform/UsbHost.h"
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
  long peakKiB = 0;
};

// The program with its output thrown away; the peak memory is the child's own.
Run RunProgram(const fs::path& bundle, const fs::path& scenario) {
  const auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    setenv("ZOVA_BUNDLE_DIR", bundle.c_str(), 1);
    setenv("ZOVA_VIRTUAL_USB", scenario.c_str(), 1);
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

// Real time as the scenario scales it, with the waits asked for on other threads than the
// caller's added up: the caller is the console poll, the rest is the update.
class WaitRecorder : public zentrova::util::IClock {
 public:
  explicit WaitRecorder(std::thread::id poller) : poller_(poller) {}
  Clock::time_point Now() override { return Clock::now(); }
  void SleepFor(std::chrono::milliseconds duration) override {
    if (std::this_thread::get_id() == poller_) return;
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
  std::ofstream null("/dev/null");
  std::streambuf* saved = std::cout.rdbuf(null.rdbuf());
  int status = -1;
  {
    zentrova::fwupdate::clifrontend::ConsoleUpdater updater((root / "bench.log").string(), "1.0", "100",
                                                        false);
    if (updater.Initialize()) {
      updater.InitializeTasks();
      status = updater.PerformUpdate();
    }
  }
  std::cout.rdbuf(saved);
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

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "cost";
  if (mode == "cost") return Cost(argc > 2 ? std::max(1, std::atoi(argv[2])) : 3);
  if (mode == "waits") return Waits();
  if (mode == "realtime") return Realtime();
  std::fprintf(stderr, "usage: %s cost [RUNS] | waits | realtime\n", argv[0]);
  return 2;
}
