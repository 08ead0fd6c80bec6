// The device line: the version map, the mapping of component versions to system versions and
// the "1.1" fall-back, and how updateUI fills the line.
#include <gtest/gtest.h>

#include "tests/gui/GuiTestSupport.h"

namespace zentrova::fwupdate::gui::testing {
namespace {

using O = ZovaOutlet;

// Builds a property list in which each key holds a dictionary with one Version string. Nothing is
// escaped, so keys and versions must not contain characters such as & or <.
std::string VersionMap(const std::map<std::string, std::string>& entries) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n";
  for (const auto& [key, version] : entries) {
    text +=
        "<key>" + key + "</key><dict><key>Version</key><string>" + version + "</string></dict>\n";
  }
  return text + "</dict></plist>\n";
}

class VersionDisplay : public WindowTest {
 protected:
  BundleCopy bundle;
};

TEST_F(VersionDisplay, MappingCases) {
  // A key is the product id, alone or with a component tag and that component's version: "ca" is
  // looked up for video and "tb" for the table hub. The rows below show that the bare id is no
  // fall-back for an unknown video version: 2.2.1 gives "1.1", not "6.0". It answers when neither
  // video nor table hub has a version.
  bundle.Write("versionMap.plist", VersionMap({{"0881_ca_2.3.159", "7.0"},
                                               {"0881", "6.0"},
                                               {"0881_tb_T9", "8.0"},
                                               {"0881_ca_9.9.9", ""}}));
  CameraNeedsUpdate();
  Start();
  const struct {
    const char* name;
    StringDictionary device, image;
    bool ok;
    const char *deviceSystem, *imageSystem;
  } cases[] = {
      {"known video versions", {{"video", "2.3.159"}}, {{"video", "2.3.159"}}, true, "7.0", "7.0"},
      {"unknown combination", {{"video", "2.2.1"}}, {{"video", "2.3.159"}}, true, "1.1", "7.0"},
      {"empty system version", {{"video", "9.9.9"}}, {{"video", "9.9.9"}}, true, "1.1", "1.1"},
      {"product id alone", {{"eeprom", "1.4"}}, {{"eeprom", "1.5"}}, true, "6.0", "6.0"},
      {"table hub wins",
       {{"tablehub", "T9"}, {"video", "2.3.159"}},
       {{"video", "2.3.159"}},
       true,
       "8.0",
       "7.0"},
      {"no device versions", {}, {{"video", "2.3.159"}}, false, "", ""},
      {"no image versions", {{"video", "2.3.159"}}, {}, false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string deviceSystem, imageSystem;
    // A failed mapping must not touch the remembered version. The last good row leaves "7.0"
    // there, and the two failing rows after it have to keep it.
    const std::string before = window->mappedVersion();
    EXPECT_EQ(window->mapDeviceVersion(c.device, &deviceSystem, c.image, &imageSystem), c.ok);
    EXPECT_EQ(deviceSystem, c.deviceSystem);
    EXPECT_EQ(imageSystem, c.imageSystem);
    EXPECT_EQ(window->mappedVersion(), c.ok ? c.imageSystem : before);
  }
  // Both outputs are optional; the result is still reported when neither is asked for.
  EXPECT_TRUE(
      window->mapDeviceVersion({{"video", "2.3.159"}}, nullptr, {{"video", "2.3.159"}}, nullptr));
}

TEST_F(VersionDisplay, TheDeviceLineShowsSystemVersions) {
  // The map covers both ends of the update: the camera's 2.2.100 becomes 4.1 and the image's
  // 2.3.159 becomes 4.2.
  bundle.Write("versionMap.plist",
               VersionMap({{"0881_ca_2.2.100", "4.1"}, {"0881_ca_2.3.159", "4.2"}}));
  CameraNeedsUpdate();
  Start();
  EXPECT_EQ(at(O::deviceNameTextField).text, "Zentrova Corso");
  EXPECT_EQ(at(O::deviceCurrentVersionTextView).Shown(), "4.1" + T("Info"));
  EXPECT_EQ(at(O::deviceCurrentVersionTextView).Link(), T("Info"));
  EXPECT_EQ(Target(), "4.2");
  EXPECT_EQ(window->mappedVersion(), "4.2");
}

TEST_F(VersionDisplay, WithoutAMapTheComponentVersionsStay) {
  // The empty text stands for no file at all, the other for a file that cannot be parsed. In both
  // cases the component versions are shown as they are; "1.1" replaces a version only when a map
  // was read.
  for (const char* file : {"", "not a property list"}) {
    SCOPED_TRACE(file);
    bundle.Remove("versionMap.plist");
    if (*file != '\0') bundle.Write("versionMap.plist", file);
    // A new script starts the second pass without the tasks of the first, and the old window goes
    // before the new one is started.
    script = std::make_shared<ControllerScript>();
    CameraNeedsUpdate();
    window.reset();
    Start();
    EXPECT_FALSE(window->readVersionMap());
    EXPECT_EQ(at(O::deviceCurrentVersionTextView).Shown(), "2.2.100" + T("Info"));
    EXPECT_EQ(Target(), "2.3.159");
    EXPECT_EQ(window->mappedVersion(), "");
  }
}

TEST_F(VersionDisplay, MissingImageAndMissingDevice) {
  bundle.Remove("versionMap.plist");
  script->Add("video", Found("Zentrova Corso", "2.2.100"), ImageInfo{});
  Start();
  // Nothing to update: the start page marks the target.
  EXPECT_EQ(Target(), T("ImageNotFound") + " " + T("UpToDate"));
  // updateUI writes the plain target again, so the up-to-date mark comes from showing the start
  // page, not from filling the line.
  window->updateUI();
  EXPECT_EQ(Target(), T("ImageNotFound"));
  EXPECT_EQ(at(O::deviceCurrentVersionTextView).Shown(), "2.2.100" + T("Info"));

  // The task is changed behind the window's back; updateUI must ask it again rather than use what
  // it read before.
  script->tasks[0]->device = DeviceInfo{};
  script->tasks[0]->image = Image("VIDEO", "2.3.159");
  window->updateUI();
  EXPECT_EQ(at(O::deviceNameTextField).text, T("IDS_DEVICE_NOT_FOUND"));
  EXPECT_EQ(at(O::deviceCurrentVersionTextView).Shown(), "");
  EXPECT_EQ(Target(), "");
  // The target field is emptied but stays visible, so the layout of the line does not depend on a
  // device being there.
  EXPECT_FALSE(at(O::deviceTargetVersionTextField).Hidden());
  EXPECT_FALSE(at(O::updateNowButton).Enabled());
}

TEST_F(VersionDisplay, AnAudioDeviceKeepsTheLine) {
  bundle.Remove("versionMap.plist");
  // The audio task comes first and fills the line; the camera task after it must not overwrite the
  // name or either version.
  script->Add("audio", Found("Corso Pod", "1.0"), Image("AUDIO", "1.1"));
  script->Add("video", Found("Zentrova Corso", "2.2.100"), Image("VIDEO", "2.3.159"));
  Start();
  EXPECT_EQ(at(O::deviceNameTextField).text, "Corso Pod");
  EXPECT_EQ(at(O::deviceCurrentVersionTextView).Shown(), "1.0" + T("Info"));
  EXPECT_EQ(Target(), "1.1");

  // A camera that is gone must not turn the line into "device not found" while the pod is still
  // connected.
  script->tasks[1]->device = DeviceInfo{};  // the camera leaves, the pod stays
  window->updateUI();
  EXPECT_EQ(at(O::deviceNameTextField).text, "Corso Pod");
}

TEST_F(VersionDisplay, UpdateNowNeedsACameraAndAnIdleController) {
  CameraNeedsUpdate();
  Start();
  const struct {
    bool found, idle, enabled;
  } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
  for (const auto& c : cases) {
    SetDevices(c.found);
    script->idle = c.idle;
    // Called directly to work out the button again from the devices and the controller; either
    // condition failing alone disables it.
    window->setUiEnabled();
    EXPECT_EQ(at(O::updateNowButton).Enabled(), c.enabled);
  }
}

}  // namespace
}  // namespace zentrova::fwupdate::gui::testing
