#include "app/UpdateRun.h"

#include <cctype>
#include <stdexcept>
#include <utility>

#include "app/InterruptGuard.h"
#include "app/RunGuards.h"
#include "app/RunRecorder.h"
#include "app/UpdateJournal.h"

#include "backend/CameraTasks.h"
#include "backend/RegisterBackend.h"
#include "base/VisibleText.h"
#include "controller/UpdateController.h"
#include "core/ImageManifest.h"
#include "core/ResourceImageProvider.h"
#include "core/TextFileLogProvider.h"
#include "platform/Dispatcher.h"
#include "platform/PrivateFiles.h"

namespace zentrova::fwupdate::app {

namespace {

std::string UpperCase(std::string text) {
  // toupper is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

UpdateRun::UpdateRun(ControllerFactory createController,
                     std::shared_ptr<platform::IDispatcher> dispatcher)
    : createController_(createController ? std::move(createController)
                                         : ControllerFactory(controller::CreateUpdateController)),
      dispatcher_(std::move(dispatcher)) {}

// Done explicitly because `journal_` is declared after `controller_` and would otherwise be
// released before it.
UpdateRun::~UpdateRun() { DestroyController(); }

bool UpdateRun::CreateController() {
  controller_.reset();
  recorder_.reset();  // it speaks of the controller that is gone
  if (dispatcher_) platform::SetCurrentDispatcher(dispatcher_);
  controller_ = createController_();
  return controller_ != nullptr;
}

void UpdateRun::DestroyController() { controller_.reset(); }

util::ILogger* UpdateRun::Logger() const {
  return controller_ ? controller_->GetLogger() : nullptr;
}

bool UpdateRun::AddLogSink(std::shared_ptr<util::ILogProvider> sink) {
  util::ILogger* logger = Logger();
  if (logger == nullptr) return false;
  logger->AddLogProvider(std::move(sink));
  return true;
}

void UpdateRun::AddLogFile(const std::string& path,
                           std::function<void(const std::string& reason)> onWriteFailure) {
  // The console log lives in world-writable /tmp: a directory someone else made or can write
  // to could hold their file under our name.
  const std::size_t slash = path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string problem = platform::CheckPrivateDirectory(directory);
  if (!problem.empty())
    throw std::runtime_error("Failed to open log file: " + path + ": " + problem);
  auto sink = std::make_shared<util::TextFileLogProvider>(path, std::move(onWriteFailure));
  AddLogSink(std::move(sink));
}

void UpdateRun::InstallGuards(InterruptGuard* interrupts) {
  util::ILogger* logger = Logger();
  if (!controller_ || logger == nullptr) return;
  const std::string stateDirectory = platform::UserStateDirectory();
  journal_ = std::make_shared<UpdateJournal>(stateDirectory);
  const std::string stateLocks = stateDirectory + "/locks";
  const std::string lockDirectory = platform::CameraClaims::DefaultDirectory(stateLocks);
  // The last choice may not exist yet; a lock file that cannot be made refuses the camera.
  if (lockDirectory == stateLocks) {
    const std::string problem = platform::MakePrivateDirectory(stateLocks);
    if (!problem.empty())
      logger->Log(util::LogLevel::Warning, "No camera lock directory: " + problem);
  }
  platform::CameraClaims::Enable(lockDirectory);
  if (interrupts != nullptr) {
    interrupts->SetNotice(
        [logger](const std::string& message) { logger->Log(util::LogLevel::Warning, message); });
  }
  recorder_ = std::make_shared<RunRecorder>(controller_.get(), logger, stateDirectory);
  controller_->SetRunGuard(std::make_shared<RunGuards>(logger, interrupts, journal_, recorder_));
}

void UpdateRun::ResumeInterruptedTasks() {
  util::ILogger* logger = Logger();
  if (!controller_ || !journal_ || logger == nullptr) return;
  if (recorder_) {
    std::vector<std::string> busy;
    for (const platform::CameraRefusal& refusal : BusyCameras()) busy.push_back(refusal.serial);
    recorder_->CloseInterrupted(busy);
  }
  for (const IUpdateTask* task : controller_->GetTasks()) {
    const DeviceInfo device = task->GetDeviceInfo(false);
    if (!device.valid || !task->GetImageInfo().valid) continue;
    std::string error;
    const std::optional<std::string> interrupted = journal_->InterruptedTask(device.serial, error);
    if (!error.empty()) logger->Log(util::LogLevel::Warning, "Update journal ignored: " + error);
    if (!interrupted || *interrupted != platform::FileNamePart(task->GetId())) continue;
    controller_->SetTaskEnabled(task->GetId(), true);
    logger->Log(util::LogLevel::Info, "An earlier run ended in the middle of task '" +
                                          task->GetName() + "' on camera " + device.serial +
                                          "; it runs again whatever version the camera reports.");
  }
}

std::vector<TaskOutcome> UpdateRun::Outcomes() const {
  return recorder_ ? recorder_->Outcomes() : std::vector<TaskOutcome>{};
}

std::vector<platform::CameraRefusal> UpdateRun::BusyCameras() {
  return platform::CameraClaims::Refusals();
}

std::string UpdateRun::BusyCameraText(const platform::CameraRefusal& refusal) {
  const std::string camera =
      "The camera " + (refusal.serial.empty() ? std::string("without a serial number")
                                              : util::VisibleText(refusal.serial));
  if (!refusal.reason.empty())
    return camera + " cannot be locked for this update: " + refusal.reason;
  if (refusal.holder > 0) {
    return camera + " is being updated by another zova-fwupdate (pid " +
           std::to_string(refusal.holder) + ")";
  }
  return camera + " is being updated by another zova-fwupdate";
}

bool UpdateRun::RegisterBackend() { return controller_ && backend::RegisterBackend(*controller_); }

bool UpdateRun::GiveImageProviders() {
  if (!controller_) return false;
  for (const IUpdateTask* task : controller_->GetTasks()) {
    const std::string id = task->GetId();
    // A task without a registration (a test's) reads the image named after its id.
    const TaskDescription* described = backend::CameraTasks().Find(id);
    const std::string image = described != nullptr ? described->imageName : UpperCase(id);
    controller_->SetTaskImageProvider(id, std::make_unique<ResourceImageProvider>(image));
  }
  // A bundle made by hand may have no manifest; its images are taken as they are.
  util::ILogger* logger = Logger();
  if (logger != nullptr && !ResourceImageProvider::BundleHasManifest()) {
    logger->Log(util::LogLevel::Info, std::string("The bundle has no ") + ImageManifest::kFileName +
                                          ": its firmware images are not vouched for.");
  }
  return true;
}

}  // namespace zentrova::fwupdate::app
