#pragma once
// The console updater: sets up the controller with console and file logging, enables the tasks
// whose image is newer, lists them and, when asked, runs the update with progress dots.
#include <functional>
#include <memory>
#include <string>

#include "app/UpdateRun.h"
#include "core/IUpdateController.h"

namespace zentrova::fwupdate::app {
class InterruptGuard;
}

namespace zentrova::fwupdate::clifrontend {

using app::ControllerFactory;
class JsonReport;

class ConsoleUpdater {
 public:
  // Stores the values and creates nothing else. An empty factory means CreateUpdateController.
  ConsoleUpdater(std::string logFilePath, std::string shortVersion, std::string bundleVersion,
                 bool force, ControllerFactory createController = {});
  // Drops the console sink, then the controller (which waits for a running worker).
  ~ConsoleUpdater();
  ConsoleUpdater(const ConsoleUpdater&) = delete;
  ConsoleUpdater& operator=(const ConsoleUpdater&) = delete;

  // Before Initialize: the listing, the outcome and the errors that stop the run go into
  // `report` (not owned; null: the plain console), and the human lines go to standard error
  // when `humanLinesToStderr`, else only to the log file. No progress dots then.
  void UseJson(JsonReport* report, bool humanLinesToStderr);
  // Before Initialize: the run gets the guards of a firmware write (app::UpdateRun::
  // InstallGuards), with `interrupts` holding off the stop signals (may be null).
  void UseRunGuards(app::InterruptGuard* interrupts);
  bool Initialize();
  // Hands out the image providers, enables tasks and lists them.
  void InitializeTasks();
  // After the listing, for a report of the listing alone: no camera, or more than one, as the
  // report's error.
  void ReportCameraProblem();
  // 0 success, 1 failure, 2 nothing to update.
  int PerformUpdate();
  // At Info through the controller's logger; straight to the console while there is none.
  void Log(std::string message);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zentrova::fwupdate::clifrontend
