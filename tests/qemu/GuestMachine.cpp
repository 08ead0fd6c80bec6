/*
 * Boots a kernel under QEMU beside a front process that serves a USB device over a Unix socket,
 * then turns the captured serial console into results per step. RunGuest() clears the run's folder
 * and copies the scenario, and BootOnce() builds the initramfs, starts the front, then QEMU, and
 * reads their logs once both were waited for. If the serial text shows an Oops before /init,
 * RunGuest() puts the scenario back and boots a second time. GuestRun carries the outcome of the
 * last boot plus the Oops lines.
 */
#include "tests/qemu/GuestMachine.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/qemu/ChildProcess.h"
#include "tests/qemu/Cpio.h"

namespace zentrova::tests {

namespace fs = std::filesystem;

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A socket path must fit sockaddr_un; long build trees get a short folder under /tmp. The front
// binds PATH.tmpPID first (a pid has at most 7 digits), then renames it to PATH.
std::string SocketPath(const std::string& folder) {
  std::string path = folder + "/redir.sock";
  constexpr std::size_t kBindSuffix = 4 + 7;
  // Strictly less leaves room for the terminating null. With Linux's 108-byte sun_path, a path of
  // 96 characters still fits (96 + 11 = 107), while one of 97 moves to /tmp.
  if (path.size() + kBindSuffix < sizeof(sockaddr_un{}.sun_path)) return path;
  char pattern[] = "/tmp/zova-redir-XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? std::string(dir) + "/redir.sock" : path;
}

// Example: "==== zova-step id begin 12.50", "uid=1000", "==== zova-step id exit 0 12.75" gives
// steps["id"] = {"uid=1000\n", 0, 0.25}. A step without its exit line gets no entry, text between
// steps is dropped, and a repeated name keeps its last result.
std::map<std::string, GuestStep> ParseSteps(const std::string& serial) {
  static const std::regex kBegin("^==== zova-step (\\S+) begin ([0-9.]+)$");
  static const std::regex kExit("^==== zova-step (\\S+) exit (-?\\d+) ([0-9.]+)$");
  static const std::regex kKernel("^\\[ *\\d+\\.\\d+\\] ");
  std::map<std::string, GuestStep> steps;
  std::istringstream lines(serial);
  std::string line;
  std::string current;
  std::string output;
  double began = 0;
  std::smatch match;
  while (std::getline(lines, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // Kernel messages such as "[   12.345678] usb 1-1: ..." share the console and can land between
    // a step's own lines, so they are dropped before anything is collected.
    if (std::regex_search(line, kKernel)) continue;
    if (std::regex_match(line, match, kBegin)) {
      // A begin marker inside an open step abandons that step and its text.
      current = match[1];
      output.clear();
      began = std::stod(match[2]);
    } else if (!current.empty() && std::regex_match(line, match, kExit) && match[1] == current) {
      steps[current] = GuestStep{output, std::stoi(match[2]), std::stod(match[3]) - began};
      current.clear();
    } else if (!current.empty()) {
      // An exit marker that names another step also ends up here, as plain output.
      output += line + "\n";
    }
  }
  return steps;
}

}  // namespace

// Gathers all the missing names before failing, so one message lists everything still to be set. A
// variable set to an empty string counts as missing.
std::optional<GuestConfig> GuestConfig::FromEnvironment(std::string& error) {
  GuestConfig config;
  std::string missing;
  auto take = [&](const char* name, std::string& out) {
    const char* value = std::getenv(name);
    if (value && *value) {
      out = value;
    } else {
      missing += std::string(missing.empty() ? "" : ", ") + name;
    }
  };
  take("ZOVA_QEMU", config.qemu);
  take("ZOVA_GUEST_KERNEL", config.kernel);
  take("ZOVA_GUEST_INITRAMFS", config.initramfs);
  take("ZOVA_USBREDIR_CAMERA", config.front);
  take("ZOVA_BUNDLE_DIR", config.bundle);
  take("ZOVA_GUEST_SERIES", config.series);
  if (const char* cpus = std::getenv("ZOVA_GUEST_CPUS"); cpus && *cpus) {
    // atoi gives 0 for text that is not a number, so "abc" and "0" are both reported, while an
    // unset variable keeps the default of 2.
    config.cpus = std::atoi(cpus);
    if (config.cpus < 1) missing += std::string(missing.empty() ? "" : ", ") + "ZOVA_GUEST_CPUS";
  }
  const char* tmp = std::getenv("TMPDIR");
  // With TMPDIR unset and series "6.1" this is /tmp/qemu-guest/6.1; the series keeps runs of
  // different kernels apart.
  config.workRoot =
      (tmp && *tmp ? std::string(tmp) : std::string("/tmp")) + "/qemu-guest/" + config.series;
  if (!missing.empty()) {
    error = "not set: " + missing;
    return std::nullopt;
  }
  return config;
}

bool QemuCanStart(const std::string& qemu, std::string& why) {
  char pattern[] = "/tmp/zova-qemu-check-XXXXXX";
  const char* dir = mkdtemp(pattern);
  const std::string log = std::string(dir ? dir : "/tmp") + "/qemu.log";
  // A machine without devices: it either comes up (and idles until stopped) or fails at once.
  ChildProcess probe(
      {qemu, "-accel", "tcg", "-machine", "q35", "-m", "64", "-nodefaults", "-no-user-config",
       "-display", "none", "-serial", "none", "-monitor", "none", "-S"},
      log);
  if (!probe.Started()) {
    why = qemu + " cannot be run";
    return false;
  }
  // A working QEMU uses up the full three seconds, because -S holds its CPU stopped and nothing
  // makes it exit.
  std::optional<int> status = probe.Wait(std::chrono::seconds(3));
  // An empty status alone proves nothing: a QEMU killed by a signal has none either, so Running()
  // must confirm it is alive.
  bool ok = !status.has_value() && probe.Running();
  if (!ok) why = qemu + " does not start a TCG machine: " + ReadText(log);
  probe.Stop(std::chrono::seconds(2));
  if (dir) fs::remove_all(dir);
  return ok;
}

std::string GuestRun::Describe(const std::string& step) const {
  auto it = steps.find(step);
  if (it == steps.end()) {
    return "step '" + step + "' did not run (guest " + (finished ? "finished" : "did not finish") +
           "; logs in " + folder + ")";
  }
  return "step '" + step + "' exit " + std::to_string(it->second.status) + ":\n" +
         it->second.output;
}

namespace {

GuestRun BootOnce(const GuestConfig& config, const std::string& name, const std::string& scenario,
                  const std::string& script, std::chrono::seconds timeout) {
  GuestRun run;
  run.folder = config.workRoot + "/" + name;
  fs::create_directories(run.folder);

  // The run script joins the base initramfs as a second archive.
  const std::string boot = run.folder + "/boot.cpio";
  {
    // The inner scope closes the archive, flushing it to disk before QEMU reads it.
    std::ofstream out(boot, std::ios::binary);
    std::ifstream base(config.initramfs, std::ios::binary);
    out << base.rdbuf();
    // The directory entry goes first because the kernel's unpacker does not create missing
    // parents.
    out << CpioArchive({{"zova", "", true, 0755}, {"zova/run.sh", script, false, 0644}});
  }

  const std::string socket = SocketPath(run.folder);
  ChildProcess front(
      {config.front, "--scenario", scenario, "--socket", socket, "--reboot-ms", "1000"},
      run.folder + "/front.log");
  // QEMU connects to the socket as it starts, so the front must have bound it by then. Waits at
  // most 100 * 50 ms = 5 s, less if the front exits.
  for (int i = 0; i < 100 && front.Running() && !fs::exists(socket); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  const auto start = std::chrono::steady_clock::now();
  {
    // panic=-1 makes a panicking kernel reboot at once and -no-reboot turns that into an exit of
    // QEMU, so a crash ends the run without waiting for the timeout.
    ChildProcess qemu({config.qemu,
                       "-accel",
                       "tcg",
                       "-m",
                       "512",
                       "-smp",
                       std::to_string(config.cpus),
                       "-nographic",
                       "-no-reboot",
                       "-net",
                       "none",
                       "-kernel",
                       config.kernel,
                       "-initrd",
                       boot,
                       "-append",
                       "console=ttyS0 panic=-1 quiet",
                       "-device",
                       "qemu-xhci,id=xhci",
                       "-chardev",
                       "socket,id=ur0,path=" + socket,
                       "-device",
                       "usb-redir,chardev=ur0,id=redir0,bus=xhci.0"},
                      run.folder + "/serial.log");
    run.qemuStatus = qemu.Wait(timeout);
    // Stop()'s result is dropped on purpose, so qemuStatus stays empty for a guest that had to be
    // killed.
    if (!run.qemuStatus) qemu.Stop(std::chrono::seconds(2));
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // QEMU's exit closes the connection; the front then saves and ends by itself.
  run.frontStatus = front.Wait(std::chrono::seconds(10));
  if (!run.frontStatus) front.Stop();
  fs::remove(socket);
  // True only when SocketPath() chose a temporary folder. The socket has to be gone first, since
  // fs::remove deletes a directory only when it is empty.
  if (fs::path(socket).parent_path() != fs::path(run.folder))
    fs::remove(fs::path(socket).parent_path());
  fs::remove(boot);

  run.serial = ReadText(run.folder + "/serial.log");
  run.frontLog = ReadText(run.folder + "/front.log");
  run.steps = ParseSteps(run.serial);
  run.finished = run.serial.find("zova-guest: done") != std::string::npos;
  return run;
}

// The Oops line of a kernel that died before it started /init (whose first line is
// "zova-guest: kernel ..."); nullopt for a boot that got there or died otherwise.
std::optional<std::string> OopsBeforeInit(const std::string& serial) {
  // Once this line is printed, a later Oops belongs to the test and must not cause a retry.
  if (serial.find("zova-guest: kernel") != std::string::npos) return std::nullopt;
  std::istringstream lines(serial);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Oops") != std::string::npos) {
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
      return line;
    }
  }
  return std::nullopt;
}

}  // namespace

GuestRun RunGuest(const GuestConfig& config, const std::string& name, const std::string& scenario,
                  const std::string& script, std::chrono::seconds timeout) {
  const std::string folder = config.workRoot + "/" + name;
  // Removes the logs of an earlier run under the same name. The scenario must therefore lie
  // outside this folder, or it would be deleted before it is copied below.
  fs::remove_all(folder);
  // The front writes the scenario back when it ends, so a second boot needs this copy to begin
  // from the same state.
  const std::string pristine = scenario + ".before-boot";
  fs::copy_file(scenario, pristine, fs::copy_options::overwrite_existing);

  GuestRun run = BootOnce(config, name, scenario, script, timeout);
  if (std::optional<std::string> oops = OopsBeforeInit(run.serial)) {
    // Renamed before the second boot, which truncates serial.log and front.log when it starts its
    // processes.
    fs::rename(folder + "/serial.log", folder + "/serial-boot1.log");
    fs::rename(folder + "/front.log", folder + "/front-boot1.log");
    fs::copy_file(pristine, scenario, fs::copy_options::overwrite_existing);
    GuestRun again = BootOnce(config, name, scenario, script, timeout);
    again.boots = 2;
    again.bootOopses.push_back(*oops);
    // A second Oops is recorded but not retried: two entries in bootOopses with boots at 2 mean
    // that neither boot reached /init.
    if (std::optional<std::string> second = OopsBeforeInit(again.serial)) {
      again.bootOopses.push_back(*second);
    }
    run = std::move(again);
  }
  fs::remove(pristine);
  return run;
}

}  // namespace zentrova::tests
