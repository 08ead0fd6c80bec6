// Which camera the tasks of a run open: the one the first lookup took, by serial and location
// while it stays, by serial once it has left; never another camera that appears meanwhile.
#include "device/CameraPin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace zentrova::uvc {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A camera with this serial (none when empty) at this location; its instance id names both.
platform::UsbDeviceInfo Camera(const std::string& serial, std::uint32_t location) {
  platform::UsbDeviceInfo info;
  info.instanceId = (serial.empty() ? "-" : serial) + "@" + std::to_string(location);
  if (!serial.empty()) info.serialNumber = serial;
  info.locationId = location;
  return info;
}

struct Lookup {
  std::string taken;                 // instance id, empty when nothing was taken
  std::vector<std::string> offered;  // instance ids, in order
};

class CameraPinTest : public ::testing::Test {
 protected:
  // One lookup over `cameras`; the instance ids in `refused` cannot be taken.
  Lookup Take(const std::vector<platform::UsbDeviceInfo>& cameras,
              const std::set<std::string>& refused = {}) {
    Lookup lookup;
    const bool taken = pin_.Take(cameras, [&](const platform::UsbDeviceInfo& camera) {
      lookup.offered.push_back(camera.instanceId);
      if (refused.count(camera.instanceId) != 0) return false;
      lookup.taken = camera.instanceId;
      return true;
    });
    EXPECT_EQ(taken, !lookup.taken.empty());
    return lookup;
  }

  CameraPin pin_;
};

TEST_F(CameraPinTest, TheFirstLookupPinsTheFirstCameraItCanTake) {
  EXPECT_FALSE(pin_.IsPinned());
  EXPECT_TRUE(Take({}).offered.empty());
  EXPECT_FALSE(pin_.IsPinned());

  // A camera that cannot be taken (another updater holds it) is passed over.
  const Lookup first = Take({Camera("A", 1), Camera("B", 2), Camera("C", 3)}, {"A@1"});
  EXPECT_EQ(first.taken, "B@2");
  EXPECT_THAT(first.offered, ElementsAre("A@1", "B@2"));
  EXPECT_TRUE(pin_.IsPinned());

  // From then on only that camera is offered, wherever it stands in the list.
  const Lookup next = Take({Camera("A", 1), Camera("C", 3), Camera("B", 2)});
  EXPECT_EQ(next.taken, "B@2");
  EXPECT_THAT(next.offered, ElementsAre("B@2"));
}

TEST_F(CameraPinTest, ACameraThatAppearsAheadIsNotTaken) {
  Take({Camera("A", 2)});
  // Another camera, and a camera with the same serial (two cameras without a proper serial
  // would have that), ahead of the pinned one: its place tells them apart.
  for (const auto& ahead : {Camera("B", 1), Camera("A", 1)}) {
    SCOPED_TRACE(ahead.instanceId);
    EXPECT_THAT(Take({ahead, Camera("A", 2)}).offered, ElementsAre("A@2"));
  }
}

TEST_F(CameraPinTest, ThePinnedCameraIsFoundBySerialOnceItHasLeftItsPlace) {
  Take({Camera("A", 1)});
  // Back from its reboot on another port, with another camera on its old one.
  Lookup back = Take({Camera("B", 1), Camera("A", 3)});
  EXPECT_EQ(back.taken, "A@3");
  EXPECT_THAT(back.offered, ElementsAre("A@3"));
  // Its new place is pinned now, until it leaves again.
  back = Take({Camera("A", 1), Camera("A", 3)});
  EXPECT_THAT(back.offered, ElementsAre("A@3"));
}

TEST_F(CameraPinTest, WhileThePinnedCameraIsAwayNothingElseIsTaken) {
  Take({Camera("A", 1)});
  EXPECT_THAT(Take({Camera("B", 2), Camera("C", 1)}).offered, IsEmpty());
  EXPECT_TRUE(pin_.IsPinned());
  EXPECT_EQ(Take({Camera("B", 2), Camera("A", 1)}).taken, "A@1");
}

TEST_F(CameraPinTest, ACameraWithoutSerialIsFoundAtItsPlaceOnly) {
  Take({Camera("", 1)});
  // Nothing tells it from another camera without a serial elsewhere.
  EXPECT_THAT(Take({Camera("", 2)}).offered, IsEmpty());
  EXPECT_EQ(Take({Camera("", 2), Camera("", 1)}).taken, "-@1");
}

TEST_F(CameraPinTest, APinnedCameraThatCannotBeTakenGivesNothingElse) {
  Take({Camera("A", 1)});
  const Lookup refused = Take({Camera("B", 2), Camera("A", 1)}, {"A@1"});
  EXPECT_EQ(refused.taken, "");
  EXPECT_THAT(refused.offered, ElementsAre("A@1"));
  EXPECT_TRUE(pin_.IsPinned());
}

TEST_F(CameraPinTest, ReleaseLetsTheNextLookupPinAfresh) {
  Take({Camera("A", 1)});
  pin_.Release();
  EXPECT_FALSE(pin_.IsPinned());
  EXPECT_EQ(Take({Camera("B", 2), Camera("A", 1)}).taken, "B@2");
}

}  // namespace
}  // namespace zentrova::uvc
