/*
 * Builds the camera tasks and hands them to the controller in running order, each given the
 * controller's logger and the same camera pin first.
 */
#include "backend/RegisterBackend.h"

#include <memory>

#include "backend/VideoBLEUpdateTask.h"
#include "backend/VideoDeviceUpdateTask.h"
#include "backend/VideoEepromUpdateTask.h"
#include "device/CameraPin.h"

namespace zentrova::fwupdate::backend {

namespace {

bool Register(IUpdateController& controller, std::unique_ptr<CameraTask> task,
              const std::shared_ptr<uvc::CameraPin>& pin) {
  // Logger and pin are set before the move, because the task pointer is empty afterwards.
  task->SetLogger(controller.GetLogger());
  task->ShareCameraPin(pin);
  return controller.RegisterTask(std::move(task));
}

}  // namespace

bool RegisterBackend(IUpdateController& controller) {
  // The three tasks update one camera: the one the first of them opens.
  const auto pin = std::make_shared<uvc::CameraPin>();
  // The && chain stops at the first refusal: later tasks are not even built, and nothing here
  // withdraws those already registered.
  return Register(controller, std::make_unique<VideoDeviceUpdateTask>(), pin) &&
         Register(controller, std::make_unique<VideoEepromUpdateTask>(), pin) &&
         Register(controller, std::make_unique<VideoBLEUpdateTask>(), pin);
}

}  // namespace zentrova::fwupdate::backend
