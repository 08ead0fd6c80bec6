#include "cli/ConsoleUpdater.h"

#include <cctype>
#include <chrono>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "base/Clock.h"
#include "base/ErrorCode.h"
#include "cli/ConsoleLogger.h"
#include "cli/SyncOstream.h"
#include "core/LogLevelText.h"

namespace zentrova::fwupdate::clifrontend {

using util::LogLevel;

namespace {

constexpr auto kPollInterval = std::chrono::seconds(1);

VersionComparator ComparatorOf(const IUpdateTask& task) {
  VersionComparator comparator = task.GetVersionComparator();
  if (!comparator) throw std::logic_error("Invalid version comparator returned by task");
  return comparator;
}

}  // namespace

struct ConsoleUpdater::Impl {
  bool force;
  std::string logFilePath;
  std::string shortVersion;
  std::string bundleVersion;
  explicit Impl(ControllerFactory createController) : run(std::move(createController)) {}

  app::UpdateRun run;
  IUpdateController* controller = nullptr;
  std::shared_ptr<ConsoleLogger> consoleLogger;
  util::ILogger* logger = nullptr;
  bool guarded = false;
  app::InterruptGuard* interrupts = nullptr;

  void Log(LogLevel level, const std::string& message) {
    if (logger != nullptr) {
      logger->Log(level, message);
      return;
    }
    // Before the logger exists (a failed Initialize) the console is the only place left.
    ConsoleLogger(LogLevel::Debug).Log(level, message);
  }

  void SetImageProvider() {
    if (!controller) {
      Log(LogLevel::Error, "[Impl::SetImageProvider] - controller_ pointer is null");
      return;
    }
    run.GiveImageProviders();
  }

  void EnableTasks() {
    if (!controller) {
      Log(LogLevel::Error, "[Impl::EnableTasks] - controller_ pointer is null");
      return;
    }
    for (const IUpdateTask* task : controller->GetTasks()) {
      const DeviceInfo device = task->GetDeviceInfo(false);
      const ImageInfo image = task->GetImageInfo();
      bool enabled = false;
      if (device.valid && image.valid) {
        VersionComparator compare = ComparatorOf(*task);
        enabled = force || compare(device.version, image.version) == VersionRelation::Newer;
      }
      controller->SetTaskEnabled(task->GetId(), enabled);
    }
  }

  // The EEPROM image carries no brand: the EEPROM task puts back the brand it last read from
  // the camera, so it reads it now, as the window does before its update.
  void DetectBrand() {
    if (!controller->IsTaskEnabled("eeprom")) return;
    bool miravolt = false;
    if (controller->IsMiravolt(miravolt)) {
      Log(LogLevel::Info, miravolt ? "Device brand before update: miravolt."
                                   : "Device brand before update: zentrova.");
    } else {
      Log(LogLevel::Warning,
          "Unable to detect device brand; the EEPROM update writes the Zentrova brand.");
    }
  }

  // A camera another updater holds is not read: it is listed as being updated.
  static std::string MissingDeviceText() {
    const auto busy = app::UpdateRun::BusyCameras();
    if (busy.empty()) return "(none)";
    return "(" + app::UpdateRun::BusyCameraText(busy.back()) + ")";
  }

  void ListTasks() {
    if (!controller) {
      Log(LogLevel::Error, "[Impl::ListTasks] - controller_ pointer is null");
      return;
    }
    Log(LogLevel::Info, "Tasks:\n");
    for (const IUpdateTask* task : controller->GetTasks()) {
      const std::string id = task->GetId();
      const DeviceInfo device = task->GetDeviceInfo(false);
      const ImageInfo image = task->GetImageInfo();
      Log(LogLevel::Info, "  " + id);
      Log(LogLevel::Info, device.valid
                              ? "    Device: " + device.name + "\tVersion: " + device.version
                              : std::string("    Device: ") + MissingDeviceText());
      Log(LogLevel::Info, image.valid
                              ? "    Image: " + image.name + "\tTarget Version: " + image.version
                              : std::string("    Image: ") + "(none)");
      if (device.valid && image.valid) {
        VersionComparator compare = ComparatorOf(*task);
        Log(LogLevel::Info,
            "    => " + VersionRelationText(compare(device.version, image.version)));
        Log(LogLevel::Info,
            std::string("    Enabled: ") + (controller->IsTaskEnabled(id) ? "yes" : "no") + "\n");
      }
    }
  }
};

ConsoleUpdater::ConsoleUpdater(std::string logFilePath, std::string shortVersion, std::string bundleVersion,
                       bool force, ControllerFactory createController)
    : impl_(std::make_unique<Impl>(std::move(createController))) {
  impl_->force = force;
  impl_->logFilePath = std::move(logFilePath);
  impl_->shortVersion = std::move(shortVersion);
  impl_->bundleVersion = std::move(bundleVersion);
}

ConsoleUpdater::~ConsoleUpdater() {
  impl_->consoleLogger.reset();
  impl_->logger = nullptr;
  impl_->controller = nullptr;
  impl_->run.DestroyController();
}

bool ConsoleUpdater::Initialize() {
  Impl& d = *impl_;
  d.run.CreateController();
  d.controller = d.run.Controller();
  if (d.controller == nullptr) {
    scout << "ERROR: Unable to create update controller." << std::flush;
    return false;
  }
  if (d.controller->GetPnpProvider() == nullptr) {
    scout << "ERROR: Update controller was unable to provide PnP monitoring.\n" << std::flush;
    return false;
  }
  util::ILogger* logger = d.controller->GetLogger();
  if (logger == nullptr) {
    scout << "ERROR: Unable to obtain logger.\n" << std::flush;
    return false;
  }
  d.logger = logger;

  d.consoleLogger = std::make_shared<ConsoleLogger>(LogLevel::Info);
  d.run.AddLogSink(d.consoleLogger);
  try {
    // Told on the console only: the file is what fails.
    d.run.AddLogFile(d.logFilePath, [](const std::string& reason) {
      const std::string line = "ERROR: Unable to write to the log file: " + reason + "\n";
      scout << "" << line << std::flush;
    });
  } catch (const std::runtime_error& e) {
    const std::string line = std::string("ERROR: Unable to create text file logger: ") + e.what() + "\n";
    scout << "" << line << std::flush;
  }
  if (d.guarded) d.run.InstallGuards(d.interrupts);

  d.Log(LogLevel::Info, "\n\n>>>> Zova Firmware Update Tool (CLI mode) version:" + d.shortVersion +
                            "(" + d.bundleVersion + ")");
  if (d.force) d.Log(LogLevel::Info, "Performing force update.");

  if (!d.run.RegisterBackend()) {
    d.Log(LogLevel::Info, "ERROR: Unable to register backend.\n");
    return false;
  }
  return true;
}

void ConsoleUpdater::UseRunGuards(app::InterruptGuard* interrupts) {
  impl_->guarded = true;
  impl_->interrupts = interrupts;
}

void ConsoleUpdater::InitializeTasks() {
  impl_->SetImageProvider();
  impl_->EnableTasks();
  if (impl_->guarded) impl_->run.ResumeInterruptedTasks();
  impl_->ListTasks();
}

int ConsoleUpdater::PerformUpdate() {
  Impl& d = *impl_;
  if (!d.controller) {
    d.Log(LogLevel::Error, "[Impl::PerformUpdate] - controller_ pointer is null");
    return 1;
  }
  IUpdateController& controller = *d.controller;
  // Another updater is at work on the camera: this one stops before touching it.
  const auto busy = app::UpdateRun::BusyCameras();
  if (!busy.empty()) {
    for (const auto& refusal : busy) {
      // A lock that cannot be used is no updater at work: waiting would not help.
      d.Log(LogLevel::Error,
            app::UpdateRun::BusyCameraText(refusal) + "; this update does not start." +
                (refusal.reason.empty() ? " Try again once it has ended." : ""));
    }
    return 1;
  }
  if (!controller.CanPerformUpdate()) {
    d.Log(LogLevel::Info, "ERROR: Unable to start update. ");
    if (controller.GetErrorCode() == util::errorcode::kHostBatteryLevel) {
      d.Log(LogLevel::Error,
            "ERROR: Host need to be corrected to piwer source before performing the update.");
    }
    return 1;
  }
  d.DetectBrand();
  d.Log(LogLevel::Info, "Starting update ...");
  if (!controller.StartUpdate()) {
    d.Log(LogLevel::Info, "ERROR: Unable to start update.");
    return controller.GetErrorCode() == util::errorcode::kNoEnabledUpdates ? 2 : 1;
  }
  d.Log(LogLevel::Info, "Update started.");

  bool ok = false;
  int last = -1;
  while (!controller.GetUpdateResult(ok)) {
    const int progress = controller.GetCurrentOperationProgress();
    // Dots and their line break take the console lock too, so they never split a log line.
    if (progress >= 0 && progress != last) {
      scout << "." << std::flush;
      last = progress;
    }
    if (last == 100) scout << "\n" << std::flush;
    util::SleepFor(kPollInterval);
  }
  if (ok) {
    d.Log(LogLevel::Info, "Update successful.");
    return 0;
  }
  d.Log(LogLevel::Error, "ERROR: Update failed.");
  return 1;
}

void ConsoleUpdater::Log(std::string message) { impl_->Log(LogLevel::Info, message); }

}  // namespace zentrova::fwupdate::clifrontend
