#pragma once
// Wires one update run for either face: the controller, the camera tasks, their image providers
// and the log sinks. The face keeps what is its own (messages, banner, log file path, order).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ILogger.h"
#include "core/IUpdateController.h"
#include "platform/CameraClaims.h"

namespace zentrova::platform {
class IDispatcher;
}

namespace zentrova::fwupdate::app {

class InterruptGuard;
class RunRecorder;
class UpdateJournal;
struct TaskOutcome;

// Makes the controller of a run; tests hand in their own.
using ControllerFactory = std::function<std::unique_ptr<IUpdateController>()>;

class UpdateRun {
 public:
  // An empty factory means the real controller. PnP events of the controller go to
  // `dispatcher` (empty: the dispatcher of the thread that creates the controller).
  explicit UpdateRun(ControllerFactory createController = {},
                     std::shared_ptr<platform::IDispatcher> dispatcher = {});
  // Drops the controller, which waits for a running worker.
  ~UpdateRun();
  UpdateRun(const UpdateRun&) = delete;
  UpdateRun& operator=(const UpdateRun&) = delete;

  // Makes a new controller; one held before is destroyed first. False when none was made.
  bool CreateController();
  void DestroyController();
  IUpdateController* Controller() const { return controller_.get(); }
  // The controller's logger; nullptr without a controller.
  util::ILogger* Logger() const;

  // False without a logger.
  bool AddLogSink(std::shared_ptr<util::ILogProvider> sink);
  // Adds a text file sink on `path`; throws std::runtime_error with the reason when the file
  // cannot be opened or its directory is not a private one of this user (not a link, not
  // writable by others). `onWriteFailure` hears once of the first line that cannot be written.
  void AddLogFile(const std::string& path,
                  std::function<void(const std::string& reason)> onWriteFailure = {});

  // Guards every later update of this run's controller: signals held off by `interrupts` (may
  // be null) while a task writes, the journal of the writing task in the user's state
  // directory, sleep and shutdown held off while the update runs, and one updater per camera
  // (its lock taken before the first request). Call once the log sinks are in, before the
  // tasks first read their devices.
  void InstallGuards(InterruptGuard* interrupts);
  // Enables every task that a killed run left unfinished on the same camera, whatever version
  // the camera reports, with one Info line each, and closes the update history's rows that such
  // a run left open against what the camera reports now. Call after the face has enabled its
  // tasks.
  void ResumeInterruptedTasks();
  // The outcome of each task of the last guarded update that has ended (empty before).
  std::vector<TaskOutcome> Outcomes() const;
  // Cameras this process was kept away from (another updater holds them), and what to say.
  static std::vector<platform::CameraRefusal> BusyCameras();
  static std::string BusyCameraText(const platform::CameraRefusal& refusal);
  // Registers the three camera tasks; false when there is no controller or it refused one.
  bool RegisterBackend();
  // Gives every task the firmware image named after its id in upper case, and says so when the
  // bundle has no manifest to vouch for the images; false without a controller.
  bool GiveImageProviders();

 private:
  ControllerFactory createController_;
  std::shared_ptr<platform::IDispatcher> dispatcher_;
  std::unique_ptr<IUpdateController> controller_;
  std::shared_ptr<UpdateJournal> journal_;
  std::shared_ptr<RunRecorder> recorder_;
};

}  // namespace zentrova::fwupdate::app
