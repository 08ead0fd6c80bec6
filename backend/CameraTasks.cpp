#include "backend/CameraTasks.h"

#include <mutex>

#include "backend/VideoBLEUpdateTask.h"
#include "backend/VideoDeviceUpdateTask.h"
#include "backend/VideoEepromUpdateTask.h"
#include "device/GuidText.h"

namespace zentrova::fwupdate::backend {

namespace {

struct CameraTaskEntry {
  TaskDescription (*describe)();
  std::unique_ptr<CameraTask> (*make)();
};

template <class Task>
std::unique_ptr<CameraTask> Make() {
  return std::make_unique<Task>();
}

// The tasks, in the order they run.
constexpr CameraTaskEntry kCameraTasks[] = {
    {VideoDeviceUpdateTask::Description, Make<VideoDeviceUpdateTask>},
    {VideoEepromUpdateTask::Description, Make<VideoEepromUpdateTask>},
    {VideoBLEUpdateTask::Description, Make<VideoBLEUpdateTask>},
};

}  // namespace

const TaskRegistry& CameraTasks() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    for (const CameraTaskEntry& entry : kCameraTasks) {
      TaskRegistry::Main().Register(entry.describe());
    }
  });
  return TaskRegistry::Main();
}

std::unique_ptr<CameraTask> MakeCameraTask(const std::string& id) {
  for (const CameraTaskEntry& entry : kCameraTasks) {
    if (entry.describe().id == id) return entry.make();
  }
  return nullptr;
}

TaskExtensionControl DescribedControl(const XuControl& control) {
  return {util::FormatGuidText(util::to_GUID(*control.unit), util::HexCase::Lower),
          control.selector, control.name};
}

}  // namespace zentrova::fwupdate::backend
