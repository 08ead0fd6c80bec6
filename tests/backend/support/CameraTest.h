#pragma once
// The fixture of the camera task tests: a virtual camera (or none) on a bus that records every
// request the tasks send, time on a manual clock, and a logger that keeps the tasks' lines.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/ErrorCode.h"
#include "core/IImageProvider.h"
#include "core/IUpdateTask.h"
#include "platform/virtual/VirtualBus.h"
#include "platform/virtual/VirtualCamera.h"
#include "tests/backend/support/ObservingHost.h"
#include "tests/core/support/CapturingLogger.h"
#include "tests/core/support/MemoryImageProvider.h"
#include "tests/platform/support/ScopedHost.h"

namespace zentrova::fwupdate::backend::testing {

namespace cameraid = platform::virtualbus::cameraid;
namespace errorcode = util::errorcode;
using nlohmann::json;
using util::LogLevel;
using zentrova::testing::CapturingLogger;
using zentrova::testing::LogLine;
using zentrova::testing::MemoryImage;
using zentrova::testing::MemoryImageProvider;

// The stalled-request code as Result::ToString appends it to a message.
inline const std::string kStalled = " (Error: 0xE000404F)";

class CameraTest : public ::testing::Test {
 protected:
  // A camera entry of the scenario format with older firmware than the test images.
  static nlohmann::json CameraEntry(nlohmann::json overrides = nlohmann::json::object());

  // A bus with these devices (time scale 0) as the process's USB host. The bus has no file, so
  // nothing is written back; tests read the camera's state from its model.
  void LoadBus(const nlohmann::json& devices);
  void LoadCamera(nlohmann::json overrides = nlohmann::json::object());

  // An image provider over `bytes`, or over the characters of `text`.
  static std::unique_ptr<IImageProvider> Image(std::vector<unsigned char> bytes) {
    return std::make_unique<MemoryImageProvider>(std::move(bytes));
  }
  static std::unique_ptr<IImageProvider> Image(const std::string& text) {
    return std::make_unique<MemoryImageProvider>(text);
  }

  // Prepares a task the way the controller does: a logger and an image.
  template <typename Task>
  std::unique_ptr<Task> MakeTask(std::unique_ptr<IImageProvider> image) {
    auto task = std::make_unique<Task>();
    task->SetLogger(&log);
    if (image) task->SetImageProvider(std::move(image));
    return task;
  }

  // Samples the task's progress before every control request.
  void SampleProgressOf(const IUpdateTask& task);

  std::chrono::milliseconds Slept() const { return clock->Slept(); }

  std::shared_ptr<util::ManualClock> clock = std::make_shared<util::ManualClock>();
  util::ScopedClock scopedClock{clock};
  CapturingLogger log;
  std::shared_ptr<platform::virtualbus::VirtualBus> bus;
  std::shared_ptr<ObservingHost> host;

 private:
  std::optional<platform::testing::ScopedHost> scopedHost_;
};

}  // namespace zentrova::fwupdate::backend::testing
