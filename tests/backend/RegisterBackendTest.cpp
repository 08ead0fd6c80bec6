#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "backend/RegisterBackend.h"
#include "backend/VideoEepromUpdateTask.h"
#include "controller/UpdateController.h"
#include "tests/backend/support/CameraTest.h"

namespace zentrova::fwupdate::backend {
namespace {

using namespace testing;

std::vector<std::string> Ids(const IUpdateController& controller) {
  std::vector<std::string> ids;
  for (const IUpdateTask* task : controller.GetTasks()) ids.push_back(task->GetId());
  return ids;
}

class RegisterBackendTest : public CameraTest {};

TEST_F(RegisterBackendTest, RegistersTheThreeCameraTasksInRunOrderWithTheControllersLogger) {
  LoadBus(nlohmann::json::array());
  auto controller = controller::CreateUpdateController();
  controller->GetLogger()->AddLogProvider(log.Sink("controller"));

  ASSERT_TRUE(RegisterBackend(*controller));
  EXPECT_EQ(Ids(*controller), (std::vector<std::string>{"video", "eeprom", "videoble"}));
  std::vector<std::string> names;
  for (const IUpdateTask* task : controller->GetTasks()) names.push_back(task->GetName());
  EXPECT_EQ(names,
            (std::vector<std::string>{"Update video device", "Update Video EEPROM", "Update Video BLE"}));

  // Each task logs through the controller's logger.
  for (const IUpdateTask* task : controller->GetTasks()) EXPECT_FALSE(task->GetDeviceInfo(false).valid);
  const LogLine notOpened{LogLevel::Warning, "Unable to open video device.", "controller"};
  EXPECT_EQ(log.Lines(), (std::vector<LogLine>{notOpened, notOpened, notOpened}));
}

TEST_F(RegisterBackendTest, FirstRefusalEndsTheRegistration) {
  LoadBus(nlohmann::json::array());
  auto controller = controller::CreateUpdateController();
  ASSERT_TRUE(controller->RegisterTask(std::make_unique<VideoEepromUpdateTask>()));
  EXPECT_FALSE(RegisterBackend(*controller));
  EXPECT_EQ(Ids(*controller), (std::vector<std::string>{"eeprom", "video"}));  // no videoble
}

}  // namespace
}  // namespace zentrova::fwupdate::backend
