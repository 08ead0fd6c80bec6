#include "cli/ConsoleUpdater.h"

#include <cctype>
#include <chrono>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/CameraFacts.h"
#include "app/InterruptGuard.h"
#include "app/RunRecorder.h"
#include "base/Clock.h"
#include "base/ErrorCode.h"
#include "cli/ConsoleLogger.h"
#include "cli/JsonReport.h"
#include "cli/SyncOstream.h"
#include "core/LogLevelText.h"
#include "device/DiagnosticOutput.h"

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
  // With --json: the document being filled, and where the human lines go (nowhere, or
  // standard error when asked).
  JsonReport* report = nullptr;
  sync_basic_ostream<char>* human = &scout;
  // What the listing found that keeps an update from starting: no camera, or two of them.
  std::optional<std::pair<const char*, std::string>> cameraProblem;

  void Log(LogLevel level, const std::string& message) {
    if (logger != nullptr) {
      logger->Log(level, message);
      return;
    }
    // Before the logger exists (a failed Initialize) the console is the only place left.
    if (human != nullptr) ConsoleLogger(LogLevel::Debug, *human).Log(level, message);
  }

  // A line printed directly, not through the logger.
  void Print(const std::string& text) {
    if (human != nullptr) *human << "" << text << std::flush;
  }

  void Stop(const char* code, const std::string& message) {
    if (report != nullptr) report->SetError(code, message);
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
      std::optional<VersionRelation> verdict;
      if (device.valid && image.valid) {
        VersionComparator compare = ComparatorOf(*task);
        verdict = compare(device.version, image.version);
        Log(LogLevel::Info, "    => " + VersionRelationText(*verdict));
        Log(LogLevel::Info,
            std::string("    Enabled: ") + (controller->IsTaskEnabled(id) ? "yes" : "no") + "\n");
      }
      if (report != nullptr) {
        report->AddTask(*task, device, image, verdict, controller->IsTaskEnabled(id));
      }
    }
    if (report != nullptr) ReportCamera();
  }

  // The camera of the listing, and the facts about it that stop an update before it starts.
  void ReportCamera() {
    const std::optional<app::CameraFacts> camera = app::DescribeCamera(*controller);
    report->SetCamera(camera);
    if (!camera && app::UpdateRun::BusyCameras().empty()) {
      cameraProblem.emplace(json_error::kNoCamera, "No camera is connected.");
    } else if (camera && camera->multipleCameras) {
      cameraProblem.emplace(json_error::kTwoCameras,
                            "More than one camera is connected. Connect one camera at a time.");
    }
  }
};

ConsoleUpdater::ConsoleUpdater(std::string logFilePath, std::string shortVersion,
                               std::string bundleVersion, bool force,
                               ControllerFactory createController)
    : impl_(std::make_unique<Impl>(std::move(createController))) {
  impl_->force = force;
  impl_->logFilePath = std::move(logFilePath);
  impl_->shortVersion = std::move(shortVersion);
  impl_->bundleVersion = std::move(bundleVersion);
}

ConsoleUpdater::~ConsoleUpdater() {
  util::SetDiagnosticWriter({});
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
    d.Print("ERROR: Unable to create update controller.");
    d.Stop(json_error::kInitializationFailed, "Unable to create update controller.");
    return false;
  }
  if (d.controller->GetPnpProvider() == nullptr) {
    d.Print("ERROR: Update controller was unable to provide PnP monitoring.\n");
    d.Stop(json_error::kInitializationFailed,
           "Update controller was unable to provide PnP monitoring.");
    return false;
  }
  util::ILogger* logger = d.controller->GetLogger();
  if (logger == nullptr) {
    d.Print("ERROR: Unable to obtain logger.\n");
    d.Stop(json_error::kInitializationFailed, "Unable to obtain logger.");
    return false;
  }
  d.logger = logger;

  if (d.human != nullptr) {
    d.consoleLogger = std::make_shared<ConsoleLogger>(LogLevel::Info, *d.human);
    d.run.AddLogSink(d.consoleLogger);
  }
  // The device layer's own lines take the console lock too, so they never split a log line; a
  // JSON run keeps them off standard output.
  util::SetDiagnosticWriter([human = d.human](const std::string& text) {
    if (human != nullptr) *human << "" << text << std::flush;
  });
  try {
    // Told on the console only: the file is what fails.
    d.run.AddLogFile(d.logFilePath, [human = d.human](const std::string& reason) {
      if (human == nullptr) return;
      const std::string line = "ERROR: Unable to write to the log file: " + reason + "\n";
      *human << "" << line << std::flush;
    });
  } catch (const std::runtime_error& e) {
    d.Print(std::string("ERROR: Unable to create text file logger: ") + e.what() + "\n");
  }
  if (d.guarded) d.run.InstallGuards(d.interrupts);

  d.Log(LogLevel::Info, "\n\n>>>> Zova Firmware Update Tool (CLI mode) version:" + d.shortVersion +
                            "(" + d.bundleVersion + ")");
  if (d.force) d.Log(LogLevel::Info, "Performing force update.");

  if (!d.run.RegisterBackend()) {
    d.Log(LogLevel::Info, "ERROR: Unable to register backend.\n");
    d.Stop(json_error::kInitializationFailed, "Unable to register backend.");
    return false;
  }
  return true;
}

void ConsoleUpdater::UseJson(JsonReport* report, bool humanLinesToStderr) {
  impl_->report = report;
  impl_->human = report == nullptr ? &scout : (humanLinesToStderr ? &scerr : nullptr);
}

void ConsoleUpdater::ReportCameraProblem() {
  if (impl_->cameraProblem) impl_->Stop(impl_->cameraProblem->first, impl_->cameraProblem->second);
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
      d.Log(LogLevel::Error, app::UpdateRun::BusyCameraText(refusal) +
                                 "; this update does not start." +
                                 (refusal.reason.empty() ? " Try again once it has ended." : ""));
    }
    d.Stop(busy.front().reason.empty() ? json_error::kCameraBusy : json_error::kCameraLockUnusable,
           app::UpdateRun::BusyCameraText(busy.front()) + ".");
    return 1;
  }
  if (!controller.CanPerformUpdate()) {
    d.Log(LogLevel::Info, "ERROR: Unable to start update. ");
    if (controller.GetErrorCode() == util::errorcode::kHostBatteryLevel) {
      d.Log(LogLevel::Error,
            "ERROR: Host need to be corrected to piwer source before performing the update.");
      d.Stop(json_error::kOnBattery,
             "The computer runs on battery: connect it to mains power and start the update again.");
    } else {
      d.Stop(json_error::kCannotStart,
             "Unable to start update (error " + std::to_string(controller.GetErrorCode()) + ").");
    }
    return 1;
  }
  d.DetectBrand();
  d.Log(LogLevel::Info, "Starting update ...");
  if (!controller.StartUpdate()) {
    d.Log(LogLevel::Info, "ERROR: Unable to start update.");
    const int code = controller.GetErrorCode();
    if (code == util::errorcode::kNoEnabledUpdates) {
      if (d.cameraProblem && d.cameraProblem->first == json_error::kNoCamera) {
        d.Stop(d.cameraProblem->first, d.cameraProblem->second);
      } else {
        d.Stop(json_error::kNothingToDo, "No task has an image newer than the camera's firmware.");
      }
      return 2;
    }
    if (code == util::errorcode::kMultipleDeviceFail) {
      d.Stop(json_error::kTwoCameras,
             "More than one camera is connected. Connect one camera at a time and start the "
             "update again.");
    } else {
      d.Stop(json_error::kCannotStart,
             "Unable to start update (error " + std::to_string(code) + ").");
    }
    return 1;
  }
  d.Log(LogLevel::Info, "Update started.");

  bool ok = false;
  int last = -1;
  bool outputGoneTold = false;
  // A look once a second of the run's time; the worker's end wakes the wait at once.
  bool ended = controller.GetUpdateResult(ok);
  while (!ended) {
    // Whatever read our output went away: the update goes on, the log file keeps the rest.
    if (!outputGoneTold && d.human != nullptr && !d.human->Writable()) {
      outputGoneTold = true;
      d.Log(LogLevel::Warning,
            "Standard output is closed; the update goes on and only the log file records it.");
    }
    const int progress = controller.GetCurrentOperationProgress();
    // Dots and their line break take the console lock too, so they never split a log line.
    // No dots in a JSON run: they are for a person watching.
    if (progress >= 0 && progress != last) {
      if (d.report == nullptr) scout << "." << std::flush;
      last = progress;
    }
    if (last == 100 && d.report == nullptr) scout << "\n" << std::flush;
    ended = controller.WaitForUpdateResult(kPollInterval, ok);
  }
  if (d.report != nullptr) d.report->SetOutcomes(d.run.Outcomes());
  if (ok) {
    d.Log(LogLevel::Info, "Update successful.");
    return 0;
  }
  d.Log(LogLevel::Error, "ERROR: Update failed.");
  if (d.interrupts != nullptr && d.interrupts->StopRequested()) {
    d.Stop(json_error::kStopped,
           "The update was stopped on request after the task that was writing; the tasks after "
           "it were skipped.");
  }
  d.Stop(json_error::kUpdateFailed, "Update failed.");
  return 1;
}

void ConsoleUpdater::Log(std::string message) { impl_->Log(LogLevel::Info, message); }

}  // namespace zentrova::fwupdate::clifrontend
