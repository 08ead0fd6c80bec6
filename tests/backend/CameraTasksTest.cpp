// The camera tasks as they registered: in run order, each description agreeing with its task,
// its image reader reading the shipped sample image, its error codes reaching the error texts,
// and every extension-unit control it lists being one the camera model answers.
#include "backend/CameraTasks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/ErrorCodes.h"
#include "platform/virtual/CameraCatalogue.h"

namespace zentrova::fwupdate::backend {
namespace {

std::vector<unsigned char> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CameraTasks, RegisteredInRunOrderAndEachAgreesWithItsTask) {
  const struct {
    const char* id;
    const char* image;
    const char* sampleVersion;
    bool namesDeviceLine;
    VersionKeyPart keyPart;
  } expected[] = {
      {"video", "VIDEO", "2.3.159", true, VersionKeyPart::kCamera},
      {"eeprom", "EEPROM", "1.5", false, VersionKeyPart::kNone},
      {"videoble", "VIDEOBLE", "3.8", false, VersionKeyPart::kNone},
  };
  const std::vector<TaskDescription>& tasks = CameraTasks().All();
  ASSERT_EQ(tasks.size(), std::size(expected));
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const TaskDescription& task = tasks[i];
    SCOPED_TRACE(task.id);
    EXPECT_EQ(task.id, expected[i].id);
    const std::unique_ptr<CameraTask> made = MakeCameraTask(task.id);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetId(), task.id);
    EXPECT_EQ(made->GetName(), task.displayName);
    EXPECT_EQ(task.imageName, expected[i].image);
    EXPECT_EQ(task.progressGroup, "video");  // one bar for the camera's three parts
    EXPECT_EQ(task.namesDeviceLine, expected[i].namesDeviceLine);
    EXPECT_EQ(task.versionKeyPart, expected[i].keyPart);
    ASSERT_TRUE(task.readImageVersion);
    const std::vector<unsigned char> sample =
        Bytes(std::string(ZOVA_BUILD_BUNDLE_DIR) + "/" + task.imageName + ".bin");
    ASSERT_FALSE(sample.empty());
    EXPECT_EQ(task.readImageVersion(sample), expected[i].sampleVersion);
    const std::vector<unsigned char> junk(8, 0x01);
    EXPECT_EQ(task.readImageVersion(junk), std::nullopt);
  }
  EXPECT_EQ(MakeCameraTask("tablehub"), nullptr);
  // Registering again adds nothing.
  EXPECT_EQ(CameraTasks().All().size(), std::size(expected));
}

TEST(CameraTasks, TheirErrorCodesReachTheErrorTexts) {
  const std::map<std::string, std::set<int>> owned = {
      {"video", {124, 125, 126, 127}}, {"eeprom", {128, 129, 130}}, {"videoble", {229}}};
  for (const TaskDescription& task : CameraTasks().All()) {
    SCOPED_TRACE(task.id);
    std::set<int> codes;
    for (const auto& [code, key] : task.errorCodes) {
      codes.insert(code);
      EXPECT_EQ(util::ErrorCodeKey(code), key) << code;
    }
    EXPECT_EQ(codes, owned.at(task.id));
  }
  EXPECT_EQ(util::ErrorCodeKey(124), "IDS_ERROR_VIDEO_DEVICE_NOT_AVAILABLE");
  EXPECT_EQ(util::ErrorCodeKey(130), "IDS_ERROR_VIDEO_EEPROM_DEVICE_SEND_DATA_FAIL");
  EXPECT_EQ(util::ErrorCodeKey(229), "IDS_ERROR_VIDEO_BLE_DEVICE_NOT_AVAILABLE");
}

TEST(CameraTasks, EveryControlTheyListIsOneTheCameraModelAnswers) {
  using namespace platform::virtualbus;
  for (const TaskDescription& task : CameraTasks().All()) {
    SCOPED_TRACE(task.id);
    EXPECT_FALSE(task.extensionUnits.empty());
    for (const TaskExtensionControl& control : task.extensionUnits) {
      SCOPED_TRACE(control.name);
      std::optional<CameraUnit> unit;
      for (CameraUnit candidate : CameraUnits()) {
        if (control.unitGuid == CameraUnitGuid(candidate)) unit = candidate;
      }
      ASSERT_TRUE(unit) << control.unitGuid;
      EXPECT_TRUE(FindControl(*unit, control.selector));
    }
  }
}

}  // namespace
}  // namespace zentrova::fwupdate::backend
