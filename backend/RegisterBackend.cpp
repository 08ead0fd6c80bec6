#include "backend/RegisterBackend.h"

#include <memory>

#include "backend/VideoBLEUpdateTask.h"
#include "backend/VideoDeviceUpdateTask.h"
#include "backend/VideoEepromUpdateTask.h"

namespace zentrova::fwupdate::backend {

namespace {

bool Register(IUpdateController& controller, std::unique_ptr<IUpdateTask> task) {
  task->SetLogger(controller.GetLogger());
  return controller.RegisterTask(std::move(task));
}

}  // namespace

bool RegisterBackend(IUpdateController& controller) {
  return Register(controller, std::make_unique<VideoDeviceUpdateTask>()) &&
         Register(controller, std::make_unique<VideoEepromUpdateTask>()) &&
         Register(controller, std::make_unique<VideoBLEUpdateTask>());
}

}  // namespace zentrova::fwupdate::backend
