#include <gtest/gtest.h>

#include <map>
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

// Keeps the order of GetTasks, so comparing the result also checks the registration order.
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
  EXPECT_EQ(names, (std::vector<std::string>{"Update video device", "Update Video EEPROM",
                                             "Update Video BLE"}));

  // Each task logs through the controller's logger.
  for (const IUpdateTask* task : controller->GetTasks())
    EXPECT_FALSE(task->GetDeviceInfo(false).valid);
  const LogLine notOpened{LogLevel::Warning, "Unable to open video device.", "controller"};
  EXPECT_EQ(log.Lines(), (std::vector<LogLine>{notOpened, notOpened, notOpened}));
}

// The three tasks update one camera: the one the first of them opened, until a Reset.
TEST_F(RegisterBackendTest, TheTasksShareTheCameraTheFirstOneOpened) {
  LoadBus(nlohmann::json::array({CameraEntry({{"id", "ahead"}, {"serial", "AHEAD"}}),
                                 CameraEntry({{"id", "cam"}, {"serial", "PINNED"}})}));
  // Unplugging the first entry leaves cam as the only camera, so the first query opens it and
  // reports no multiple devices.
  ASSERT_TRUE(bus->Unplug("ahead"));
  auto controller = controller::CreateUpdateController();
  ASSERT_TRUE(RegisterBackend(*controller));
  // These pointers are used again after Reset, so the test relies on Reset keeping the registered
  // task objects.
  const std::vector<const IUpdateTask*> tasks = controller->GetTasks();

  DeviceInfo video = tasks[0]->GetDeviceInfo(false);
  EXPECT_EQ(video.serial, "PINNED");
  EXPECT_FALSE(video.multipleDevices);
  // A camera plugged in ahead of it is seen by the other tasks, and not taken.
  ASSERT_TRUE(bus->Replug("ahead"));
  for (const IUpdateTask* task : {tasks[1], tasks[2]}) {
    SCOPED_TRACE(task->GetId());
    // The serial comes from the shared open camera, but multipleDevices reflects the bus as it is
    // now, with both cameras present.
    const DeviceInfo device = task->GetDeviceInfo(false);
    EXPECT_EQ(device.serial, "PINNED");
    EXPECT_TRUE(device.multipleDevices);
  }

  // After a Reset the tasks look afresh: the first camera now, and two cameras refuse a start.
  controller->Reset();
  video = tasks[0]->GetDeviceInfo(false);
  EXPECT_EQ(video.serial, "AHEAD");
  EXPECT_TRUE(video.multipleDevices);
  EXPECT_EQ(tasks[2]->GetDeviceInfo(false).serial, "AHEAD");
  EXPECT_FALSE(controller->StartUpdate());
  EXPECT_EQ(controller->GetErrorCode(), errorcode::kMultipleDeviceFail);
  // The refusal must come before anything is set on a camera, so the setCur counts of both stay
  // empty.
  EXPECT_EQ(bus->Camera("ahead")->Counters().setCur, (std::map<std::string, std::uint64_t>{}));
  EXPECT_EQ(bus->Camera("cam")->Counters().setCur, (std::map<std::string, std::uint64_t>{}));
}

TEST_F(RegisterBackendTest, FirstRefusalEndsTheRegistration) {
  LoadBus(nlohmann::json::array());
  auto controller = controller::CreateUpdateController();
  // Taking the eeprom id first makes the second of the three registrations fail.
  ASSERT_TRUE(controller->RegisterTask(std::make_unique<VideoEepromUpdateTask>()));
  EXPECT_FALSE(RegisterBackend(*controller));
  // The video task registered before the refusal stays in place, as nothing is rolled back. It
  // follows eeprom here because that one was added by hand first.
  EXPECT_EQ(Ids(*controller), (std::vector<std::string>{"eeprom", "video"}));  // no videoble
}

}  // namespace
}  // namespace zentrova::fwupdate::backend
