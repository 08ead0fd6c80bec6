#pragma once
// One run of the test guest: the usbredir camera front on a scenario file, QEMU booting the
// guest kernel under TCG with the camera on its xHCI controller, and a run script executed by
// the guest's /init. The serial console is parsed into the script's steps.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::tests {

struct GuestConfig {
  std::string qemu;       // qemu-system-x86_64
  std::string kernel;     // the guest's vmlinux
  std::string initramfs;  // the guest's base initramfs (cpio)
  std::string front;      // zova-usbredir-camera
  std::string bundle;     // the firmware bundle the guest carries, as seen on the host
  std::string series;     // the kernel generation, "6.1" or "6.12"
  int cpus = 2;           // virtual CPUs of the guest
  std::string workRoot;   // where each run gets its folder

  // From ZOVA_QEMU, ZOVA_GUEST_KERNEL, ZOVA_GUEST_INITRAMFS, ZOVA_USBREDIR_CAMERA,
  // ZOVA_BUNDLE_DIR, ZOVA_GUEST_SERIES, ZOVA_GUEST_CPUS (optional) and TMPDIR; nullopt and
  // the missing names in `error`.
  static std::optional<GuestConfig> FromEnvironment(std::string& error);
};

// Whether QEMU can start a TCG machine here at all; `why` says what failed when not.
bool QemuCanStart(const std::string& qemu, std::string& why);

struct GuestStep {
  std::string output;  // the step's lines, kernel messages left out
  int status = -1;
  double seconds = 0;  // guest time the step took
};

struct GuestRun {
  std::string folder;                   // logs: serial.log, front.log (serial-boot1.log: see boots)
  int boots = 1;                        // 2 when the first boot died before /init
  std::vector<std::string> bootOopses;  // the Oops line of each boot that died before /init
  bool finished = false;                // the guest's /init reached its end
  std::optional<int> qemuStatus;        // nullopt: killed at the timeout
  std::optional<int> frontStatus;
  double seconds = 0;  // wall time of the guest, boot to power-off
  std::map<std::string, GuestStep> steps;
  std::string serial;
  std::string frontLog;

  // "step NAME missing" or the step's text, for failure messages.
  std::string Describe(const std::string& step) const;
};

// Runs `script` (sourced by the guest's /init, see guest-lib.sh) with the first camera of
// `scenario` attached. The run's folder is `<workRoot>/<name>`. A boot whose kernel dies with
// an Oops before /init starts (a fault of the emulated machine, not of the test) is tried once
// more, with the scenario file as it was.
GuestRun RunGuest(const GuestConfig& config, const std::string& name, const std::string& scenario,
                  const std::string& script, std::chrono::seconds timeout);

}  // namespace zentrova::tests
