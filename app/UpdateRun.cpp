#include "app/UpdateRun.h"

#include <cctype>
#include <utility>

#include "backend/RegisterBackend.h"
#include "controller/UpdateController.h"
#include "core/ImageManifest.h"
#include "core/ResourceImageProvider.h"
#include "core/TextFileLogProvider.h"
#include "platform/Dispatcher.h"

namespace zentrova::fwupdate::app {

namespace {

std::string UpperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

UpdateRun::UpdateRun(ControllerFactory createController,
                     std::shared_ptr<platform::IDispatcher> dispatcher)
    : createController_(createController ? std::move(createController)
                                         : ControllerFactory(controller::CreateUpdateController)),
      dispatcher_(std::move(dispatcher)) {}

UpdateRun::~UpdateRun() { DestroyController(); }

bool UpdateRun::CreateController() {
  controller_.reset();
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

void UpdateRun::AddLogFile(const std::string& path) {
  auto sink = std::make_shared<util::TextFileLogProvider>(path);
  AddLogSink(std::move(sink));
}

bool UpdateRun::RegisterBackend() {
  return controller_ && backend::RegisterBackend(*controller_);
}

bool UpdateRun::GiveImageProviders() {
  if (!controller_) return false;
  for (const IUpdateTask* task : controller_->GetTasks()) {
    const std::string id = task->GetId();
    controller_->SetTaskImageProvider(id, std::make_unique<ResourceImageProvider>(UpperCase(id)));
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
