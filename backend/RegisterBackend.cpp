#include "backend/RegisterBackend.h"

#include <memory>

#include "backend/CameraTasks.h"
#include "device/CameraPin.h"

namespace zentrova::fwupdate::backend {

bool RegisterBackend(IUpdateController& controller) {
  // The tasks update one camera: the one the first of them opens.
  const auto pin = std::make_shared<uvc::CameraPin>();
  for (const TaskDescription& description : CameraTasks().All()) {
    std::unique_ptr<CameraTask> task = MakeCameraTask(description.id);
    if (!task) return false;
    task->SetLogger(controller.GetLogger());
    task->ShareCameraPin(pin);
    if (!controller.RegisterTask(std::move(task))) return false;
  }
  return true;
}

}  // namespace zentrova::fwupdate::backend
