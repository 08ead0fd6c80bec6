#pragma once
// The camera tasks of this build: each one's description, registered once in the process's task
// registry, and how to make the task. A new task is its files and one line in CameraTasks.cpp.
#include <memory>
#include <string>

#include "backend/CameraTask.h"
#include "backend/ExtensionUnits.h"
#include "core/TaskRegistry.h"

namespace zentrova::fwupdate::backend {

// The registry with the camera tasks registered, in the order they run.
const TaskRegistry& CameraTasks();
// A new task of a registered id; nothing for another id.
std::unique_ptr<CameraTask> MakeCameraTask(const std::string& id);

// An extension-unit control as a task description lists it.
TaskExtensionControl DescribedControl(const XuControl& control);

}  // namespace zentrova::fwupdate::backend
