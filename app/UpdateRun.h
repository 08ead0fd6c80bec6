#pragma once
// Wires one update run for either face: the controller, the camera tasks, their image providers
// and the log sinks. The face keeps what is its own (messages, banner, log file path, order).
#include <functional>
#include <memory>
#include <string>

#include "core/ILogger.h"
#include "core/IUpdateController.h"

namespace zentrova::platform {
class IDispatcher;
}

namespace zentrova::fwupdate::app {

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
  // cannot be opened.
  void AddLogFile(const std::string& path);
  // Registers the three camera tasks; false when there is no controller or it refused one.
  bool RegisterBackend();
  // Gives every task the firmware image named after its id in upper case, and says so when the
  // bundle has no manifest to vouch for the images; false without a controller.
  bool GiveImageProviders();

 private:
  ControllerFactory createController_;
  std::shared_ptr<platform::IDispatcher> dispatcher_;
  std::unique_ptr<IUpdateController> controller_;
};

}  // namespace zentrova::fwupdate::app
