// The page flow: start-up, every page entry, every button tag, the exit codes, the close rule,
// and device changes.
#include "gui/ZovaWindowController.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "base/ErrorCode.h"
#include "gui/ZovaDelegation.h"
#include "tests/gui/GuiTestSupport.h"

namespace zentrova::fwupdate::gui::testing {
namespace {

using O = ZovaOutlet;
constexpr ZovaColor kWhite = ZovaColor::kDefaultTitleTextColor;
constexpr ZovaColor kLink = ZovaColor::kDefaultHyperlinkColor;
// Device paths as raw strings, so the backslashes stand as written. The camera's PID_0881 is the
// same id that the version map keys begin with.
const std::string kCamera = R"(\\?\LOC_336723968&VID_7e57&PID_0881)";
const std::string kPod = R"(\\?\LOC_336789504&VID_7e57&PID_0886)";

class PageFlow : public WindowTest {};

TEST_F(PageFlow, StartUpWritesTheLogFileAndOffersTheUpdate) {
  CameraNeedsUpdate();
  Start();
  EXPECT_EQ(window->currentView(), kStartPage);
  // The exit code before any choice is 23, the same code as the one-week button that starts
  // switched on.
  EXPECT_EQ(window->exitCode(), 23);
  // The start time is not known here, so the name is matched by its shape: eight digits for the
  // date, "at", six digits for the time.
  EXPECT_TRUE(std::regex_match(
      window->logFile(),
      std::regex(state_.path() + "/ZentrovaDFU/ZovaFWUpdate_[0-9]{8}at[0-9]{6}\\.log")))
      << window->logFile();
  struct stat info {};
  ASSERT_EQ(stat((state_.path() + "/ZentrovaDFU").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_NE(FileText(window->logFile()).find("(UI mode) version:1.0"), std::string::npos);

  // Captions and the fixed texts.
  EXPECT_EQ(at(O::nameTextField).text, T("Name"));
  EXPECT_EQ(at(O::currentVersionTextField).text, T("CurrentVersion"));
  EXPECT_EQ(at(O::updateTextField).text, T("Update"));
  EXPECT_EQ(at(O::noticeTitleTextField).text, T("NoticeTitle"));
  EXPECT_EQ(at(O::noticeMessageTextField).text, T("NoticeMessage"));
  EXPECT_EQ(at(O::firmwareUpdateTextField).text, "CORSO CAMERA " + T("FirmwareUpdate"));
  EXPECT_EQ(at(O::zovaLogoImageView).image, std::string(ZOVA_BUILD_BUNDLE_DIR) + "/zovaLogo.png");
  EXPECT_FALSE(window->webSupport());
  EXPECT_EQ(at(O::currentOpTextField).text, T("CurrentOperation"));
  EXPECT_EQ(at(O::totalProgressTextField).text, T("TotalProgress"));
  EXPECT_EQ(at(O::waitDeviceQueryTextField).text, T("QueryingDevice"));
  EXPECT_EQ(at(O::alertCancelButton).style, 1);
  EXPECT_EQ(at(O::alertOkButton).style, 3);
  const struct {
    O button;
    const char* key;
    int tag;
    bool on;
  } choices[] = {{O::updateOneHourLaterButton, "UpdateLaterOneHour", 14, false},
                 {O::updateOneDayLaterButton, "UpdateLaterOneDay", 15, false},
                 {O::updateOneWeekLaterButton, "UpdateLaterOneWeek", 16, true}};
  // Exactly one choice is on from the start, and its tag 16 is the one that stands for exit code
  // 23.
  for (const auto& c : choices) {
    EXPECT_EQ(at(c.button).title, T(c.key));
    EXPECT_EQ(at(c.button).tag, c.tag);
    EXPECT_EQ(at(c.button).on, c.on);
  }

  // Page 1 with an update to offer.
  const struct {
    O button;
    const char* title;
    int tag;
    int style;
  } row[] = {{O::neverUpdateButton, "Never", 1, 1},
             {O::updateLaterButton, "UpdateLater", 2, 2},
             {O::updateNowButton, "UpdateNow", 3, 3}};
  for (const auto& b : row) {
    SCOPED_TRACE(b.title);
    EXPECT_FALSE(at(b.button).Hidden());
    EXPECT_TRUE(at(b.button).Enabled());
    EXPECT_EQ(at(b.button).title, T(b.title));
    EXPECT_EQ(at(b.button).tag, b.tag);
    EXPECT_EQ(at(b.button).style, b.style);
  }
  EXPECT_FALSE(at(O::buttonViewContainer).Hidden());
  EXPECT_EQ(at(O::deviceNameTextField).text, "Zentrova Corso");
  // No bundle copy is used here, so the bundle's own version map applies: the camera's component
  // versions 2.2.100 and 2.3.159 appear as 2.2 and 2.3.
  ExpectStyled(at(O::deviceCurrentVersionTextView), "2.2", kWhite, T("Info"));
  EXPECT_EQ(Target(), "2.3");
  EXPECT_EQ(at(O::deviceTargetVersionTextField).textColor, kWhite);
  ExpectStyled(at(O::updateNoteTextView), T("IDS_UPDATE_RECOMMENDED"), kWhite, T("ReleaseNotes"));
  for (O shown : {O::deviceCurrentVersionTextView, O::deviceTargetVersionTextField,
                  O::progressViewContainer, O::updateNoteTextView, O::updateNoteScrollView}) {
    EXPECT_FALSE(at(shown).Hidden()) << OutletName(shown);
  }
  EXPECT_TRUE(at(O::updateOptionView).Hidden());
  // Swapping the content view is the last call to the view on this page, after the outlets have
  // been filled.
  EXPECT_EQ(view.calls.back(), "Content(noticeView)");
  EXPECT_EQ(window->mappedVersion(), "2.3");
}

TEST_F(PageFlow, StartPageWithoutACamera) {
  NoCamera();
  Start();
  EXPECT_EQ(at(O::deviceNameTextField).text, T("IDS_DEVICE_NOT_FOUND"));
  // Without a camera the three buttons stay in the row but are disabled, while the version fields,
  // the progress area and the note are hidden.
  for (O button : {O::neverUpdateButton, O::updateLaterButton, O::updateNowButton}) {
    EXPECT_FALSE(at(button).Enabled()) << OutletName(button);
  }
  for (O area : {O::deviceCurrentVersionTextView, O::deviceTargetVersionTextField,
                 O::progressViewContainer, O::updateNoteTextView}) {
    EXPECT_TRUE(at(area).Hidden()) << OutletName(area);
  }
}

TEST_F(PageFlow, StartPageWithNothingToUpdateMarksTheTargetOnce) {
  CameraUpToDate();
  Start();
  // The first pass checks the page as start-up left it, the later ones check it after re-entry.
  // The target must stay "2.3" plus one up-to-date word, so each entry has to build the text
  // afresh instead of adding to what is shown.
  for (int entry = 0; entry < 3; ++entry) {
    SCOPED_TRACE(entry);
    for (O button : {O::neverUpdateButton, O::updateLaterButton, O::updateNowButton}) {
      EXPECT_FALSE(at(button).Enabled()) << OutletName(button);
    }
    ExpectStyled(at(O::updateNoteTextView), T("FirmwareUpToDate"), kWhite, "");
    EXPECT_TRUE(at(O::progressViewContainer).Hidden());
    EXPECT_EQ(Target(), "2.3 " + T("UpToDate"));
    EXPECT_EQ(at(O::deviceTargetVersionTextField).textColor, kLink);
    window->gotoView(kStartPage);
  }
}

// A bundle name of 300 characters once made a log file name the file system refuses, and so a
// window that found "no camera".
TEST_F(PageFlow, ALongBundleNameStillGivesALogAndTheCamera) {
  BundleCopy bundle;
  auto info = BundleCopy::ShippedInfo();
  info["CFBundleName"] = std::string(300, 'Z');
  bundle.WriteInfo(info);
  CameraNeedsUpdate();
  Start();
  EXPECT_EQ(at(O::deviceNameTextField).text, "Zentrova Corso");
  EXPECT_TRUE(std::regex_match(
      window->logFile(), std::regex(state_.path() + "/ZentrovaDFU/Z{64}_[0-9]{8}at[0-9]{6}\\.log")))
      << window->logFile();
  EXPECT_NE(FileText(window->logFile()).find("(UI mode) version:"), std::string::npos);
}

// Without its log the window sets up nothing else: it says why, not that there is no camera.
TEST_F(PageFlow, ALogThatCannotBeOpenedIsReportedAsThat) {
  std::ofstream(state_.path() + "/ZentrovaDFU") << "not a directory";
  NoCamera();  // what the window finds once it registers no tasks
  Start();
  const std::string text = at(O::deviceNameTextField).text.value_or("");
  EXPECT_EQ(text.rfind("Failed to open log file: " + state_.path() + "/ZentrovaDFU/", 0), 0u)
      << text;
  EXPECT_NE(text.find("is not a directory"), std::string::npos) << text;
  EXPECT_NE(text, T("IDS_DEVICE_NOT_FOUND"));
  EXPECT_FALSE(at(O::updateNowButton).Enabled());
}

TEST_F(PageFlow, WebSupportShowsOnlyUpdateNow) {
  BundleCopy bundle;
  auto info = BundleCopy::ShippedInfo();
  info["Web Support"] = "1";
  // The setting is in place before Start(), because the start page's buttons already depend on it.
  bundle.WriteInfo(info);
  CameraNeedsUpdate();
  Start();
  EXPECT_TRUE(at(O::neverUpdateButton).Hidden());
  EXPECT_TRUE(at(O::updateLaterButton).Hidden());
  EXPECT_FALSE(at(O::updateNowButton).Hidden());
  EXPECT_TRUE(at(O::updateNowButton).Enabled());
  EXPECT_TRUE(window->webSupport());
}

TEST_F(PageFlow, NeverUpdatePage) {
  CameraNeedsUpdate();
  Start();
  // The pages share the same three button outlets and give them new titles and tags. Here the
  // "later" outlet becomes Confirm with tag 4 and the "now" outlet becomes Cancel with tag 5, so
  // what a press does follows from the tag and not from the outlet.
  Press(1);
  EXPECT_EQ(window->currentView(), kNeverUpdatePage);
  EXPECT_TRUE(at(O::neverUpdateButton).Hidden());
  EXPECT_FALSE(at(O::updateLaterButton).Hidden());
  EXPECT_EQ(at(O::updateLaterButton).title, T("Confirm"));
  EXPECT_EQ(at(O::updateLaterButton).tag, 4);
  EXPECT_EQ(at(O::updateLaterButton).style, 2);
  EXPECT_FALSE(at(O::updateNowButton).Hidden());
  EXPECT_TRUE(at(O::updateNowButton).Enabled());
  EXPECT_EQ(at(O::updateNowButton).title, T("Cancel"));
  EXPECT_EQ(at(O::updateNowButton).tag, 5);
  EXPECT_EQ(at(O::updateNowButton).style, 3);
  EXPECT_TRUE(at(O::progressViewContainer).Hidden());
  // The word replaces the version here, whereas the other pages append theirs to it.
  EXPECT_EQ(Target(), T("Never"));
  EXPECT_EQ(at(O::deviceTargetVersionTextField).textColor, kLink);
  // The blank at the end of the warning separates it from the link that follows.
  ExpectStyled(at(O::updateNoteTextView), T("NeverUpdateWarning") + " ", kWhite,
               T("ZentrovaSupportPage"));
  EXPECT_FALSE(at(O::updateNoteScrollView).Hidden());
}

TEST_F(PageFlow, UpdateLaterPageAppendsItsWordOnce) {
  CameraNeedsUpdate();
  Start();
  Press(2);
  // The first pass comes from the button, the second from entering the page while it is already
  // current. The target has to read "2.3" and one "later" word both times.
  for (int entry = 0; entry < 2; ++entry) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(window->currentView(), kUpdateLaterPage);
    EXPECT_FALSE(at(O::updateOptionView).Hidden());
    EXPECT_TRUE(at(O::updateNoteScrollView).Hidden());
    EXPECT_TRUE(at(O::neverUpdateButton).Hidden());
    EXPECT_EQ(at(O::updateLaterButton).title, T("Confirm"));
    EXPECT_EQ(at(O::updateLaterButton).tag, 6);
    EXPECT_EQ(at(O::updateNowButton).title, T("Cancel"));
    EXPECT_EQ(at(O::updateNowButton).tag, 7);
    EXPECT_TRUE(at(O::updateNowButton).Enabled());
    EXPECT_TRUE(at(O::progressViewContainer).Hidden());
    ExpectStyled(at(O::updateNoteTextView), T("UpdateLaterMessage"), kWhite, "");
    EXPECT_EQ(Target(), "2.3 " + T("Later"));
    EXPECT_EQ(at(O::deviceTargetVersionTextField).textColor, kLink);
    window->gotoView(kUpdateLaterPage);
  }
}

TEST_F(PageFlow, InProgressPageHidesTheRowAndTheInfoLink) {
  CameraNeedsUpdate();
  Start();
  // A second entry must change nothing: the target keeps a single "updating" word. It also stays
  // white, unlike the later, never and up-to-date texts, which take the link colour.
  for (int entry = 0; entry < 2; ++entry) {
    SCOPED_TRACE(entry);
    window->gotoView(kUpdateInProgressPage);
    EXPECT_EQ(window->currentView(), kUpdateInProgressPage);
    EXPECT_TRUE(at(O::buttonViewContainer).Hidden());
    EXPECT_EQ(at(O::currentOpProgressBar).barColor, ZovaColor::kDefaultThirdButtonColor);
    EXPECT_EQ(at(O::totalProgressBar).barColor, ZovaColor::kDefaultThirdButtonColor);
    EXPECT_EQ(view.calls.back(), "Content(progressBarView)");
    EXPECT_FALSE(at(O::progressViewContainer).Hidden());
    ExpectStyled(at(O::updateNoteTextView), T("UpdateInProgress"), kWhite, "");
    EXPECT_EQ(Target(), "2.3 " + T("Updating"));
    EXPECT_EQ(at(O::deviceTargetVersionTextField).textColor, kWhite);
    // The version stays but loses its Info link while the update runs.
    ExpectStyled(at(O::deviceCurrentVersionTextView), "2.2", kWhite, "");
  }
}

TEST_F(PageFlow, CompletedPageShowsCloseAfterHalfASecond) {
  CameraNeedsUpdate();
  Start();
  // Going through the in-progress page first leaves its "updating" word on the target, so the
  // checks below also show that the completed page replaces it.
  window->gotoView(kUpdateInProgressPage);
  window->gotoView(kUpdateCompletedPage);
  EXPECT_EQ(window->exitCode(), 0);
  EXPECT_TRUE(at(O::neverUpdateButton).Hidden());
  EXPECT_TRUE(at(O::updateLaterButton).Hidden());
  EXPECT_EQ(at(O::updateNowButton).title, T("Close"));
  EXPECT_EQ(at(O::updateNowButton).tag, 8);
  EXPECT_EQ(Target(), "2.3 " + T("UpToDate"));
  EXPECT_EQ(at(O::deviceTargetVersionTextField).textColor, kLink);
  ExpectStyled(at(O::updateNoteTextView), T("UpdateCompleted"), kLink, "");
  EXPECT_TRUE(at(O::buttonViewContainer).Hidden());
  ASSERT_EQ(timers->delayed.size(), 1u);
  EXPECT_EQ(timers->delayed[0].delay, std::chrono::milliseconds(500));
  // Switched off by hand, to show that the delayed reveal enables the button itself and does not
  // rely on the page entry for it.
  at(O::updateNowButton).enabled = false;
  timers->RunDelayed();
  EXPECT_FALSE(at(O::buttonViewContainer).Hidden());
  EXPECT_FALSE(at(O::updateNowButton).Hidden());
  EXPECT_TRUE(at(O::updateNowButton).Enabled());
}

TEST_F(PageFlow, FailedPageShowsTheErrorAndRetryOnlyWithACamera) {
  CameraNeedsUpdate();
  Start();
  // The page takes the code from the controller when it is entered, so the script must hold it
  // beforehand.
  script->errorCode = util::errorcode::kHostBatteryLevel;
  window->gotoView(kUpdateFailedPage);
  EXPECT_EQ(window->exitCode(), 1);
  EXPECT_TRUE(at(O::neverUpdateButton).Hidden());
  EXPECT_EQ(at(O::updateLaterButton).style, 1);
  EXPECT_EQ(at(O::updateLaterButton).title, T("Close"));
  EXPECT_EQ(at(O::updateLaterButton).tag, 9);
  EXPECT_FALSE(at(O::updateLaterButton).Hidden());
  EXPECT_EQ(at(O::updateNowButton).style, 3);
  EXPECT_EQ(at(O::updateNowButton).title, T("Retry"));
  EXPECT_EQ(at(O::updateNowButton).tag, 10);
  EXPECT_TRUE(at(O::updateNowButton).Enabled());
  EXPECT_EQ(at(O::currentOpProgressBar).barColor, ZovaColor::kDefaultErrorColor);
  EXPECT_EQ(at(O::totalProgressBar).barColor, ZovaColor::kDefaultErrorColor);
  ExpectStyled(at(O::updateNoteTextView), T("IDS_HOST_BATTERY_LEVEL") + "\n",
               ZovaColor::kDefaultErrorColor, "");
  timers->RunDelayed();
  EXPECT_FALSE(at(O::buttonViewContainer).Hidden());

  // The camera leaves: Retry goes off only with the driver's refresh, a second later.
  SetDevices(false);
  script->Leave(kCamera);
  Pump();
  EXPECT_TRUE(at(O::updateNowButton).Enabled());
  timers->RunDelayed();
  // The delayed call hands the refresh to the main queue, so it takes effect only after this
  // second Pump(). The page is re-entered, not left, and Retry is now off.
  Pump();
  EXPECT_EQ(window->currentView(), kUpdateFailedPage);
  EXPECT_FALSE(at(O::updateNowButton).Enabled());

  // Without an error code the note stays as it was.
  script->errorCode = -1;
  // Passing through the in-progress page overwrites the battery text, so the note checked below
  // can only be the one that the failed page left alone.
  window->gotoView(kUpdateInProgressPage);
  window->gotoView(kUpdateFailedPage);
  ExpectStyled(at(O::updateNoteTextView), T("UpdateInProgress"), kWhite, "");
}

TEST_F(PageFlow, EveryCodeATaskEndsWithHasATextOnTheFailedPage) {
  // 229 (the BLE controller missing) has no key of the original table: a blank page without one.
  const std::pair<int, const char*> cases[] = {
      {util::errorcode::kBleDeviceNotAvailable, "IDS_ERROR_VIDEO_BLE_DEVICE_NOT_AVAILABLE"},
      {util::errorcode::kVideoDeviceNotAvailable, "IDS_ERROR_VIDEO_DEVICE_NOT_AVAILABLE"},
      {util::errorcode::kEepromSendDataFail, "IDS_ERROR_VIDEO_EEPROM_DEVICE_SEND_DATA_FAIL"}};
  CameraNeedsUpdate();
  Start();
  for (const auto& [code, key] : cases) {
    SCOPED_TRACE(code);
    script->errorCode = code;
    window->gotoView(kUpdateInProgressPage);
    window->gotoView(kUpdateFailedPage);
    ASSERT_NE(T(key), key) << "the bundle has no text for " << key;
    ExpectStyled(at(O::updateNoteTextView), T(key) + "\n", ZovaColor::kDefaultErrorColor, "");
  }
}

TEST_F(PageFlow, EveryTag) {
  // `from`: the page entered first, or minus the alert opened first. The action depends on the
  // tag alone.
  const struct {
    int tag;
    int from;
    ZovaPage page;
    int exitCode;
    bool terminated;
    bool alertOpened;
    bool alertClosed;
  } cases[] = {
      {1, int(kStartPage), kNeverUpdatePage, 23, false, false, false},
      {2, int(kStartPage), kUpdateLaterPage, 23, false, false, false},
      {3, int(kStartPage), kStartPage, 23, false, true, false},
      {4, int(kNeverUpdatePage), kNeverUpdatePage, 3, true, false, false},
      {5, int(kNeverUpdatePage), kStartPage, 23, false, false, false},
      {6, int(kUpdateLaterPage), kUpdateLaterPage, 23, true, false, false},
      {7, int(kUpdateLaterPage), kStartPage, 23, false, false, false},
      {8, int(kStartPage), kStartPage, 0, true, false, false},
      {9, int(kStartPage), kStartPage, 1, true, false, false},
      {10, int(kUpdateFailedPage), kUpdateInProgressPage, 1, false, false, false},
      {11, -3, kStartPage, 23, false, false, true},
      {12, -3, kUpdateInProgressPage, 23, false, false, true},
      {13, -1, kStartPage, 23, false, false, true},
  };
  CameraNeedsUpdate();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    window.reset();
    view = RecordingView{};
    timers = std::make_shared<FakeTimerService>();
    script->idle = true;
    Start();
    if (c.from > 0) window->gotoView(static_cast<ZovaPage>(c.from));
    if (c.from < 0) window->openAlertWindow(-c.from);
    const int opened = view.Count("OpenAlertWindow");
    Press(c.tag);
    EXPECT_EQ(window->currentView(), c.page);
    EXPECT_EQ(window->exitCode(), c.exitCode);
    EXPECT_EQ(view.Count("TerminateApplication"), c.terminated ? 1 : 0);
    EXPECT_EQ(view.Count("OpenAlertWindow") - opened, c.alertOpened ? 1 : 0);
    EXPECT_EQ(view.Count("CloseAlertWindow"), c.alertClosed ? 1 : 0);
    EXPECT_EQ(view.Count("Undarken"), c.alertClosed ? 1 : 0);
    if (c.tag == 11 || c.tag == 13) {
      EXPECT_FALSE(at(O::buttonViewContainer).Hidden());
    }
    EXPECT_EQ(ProgressTimer() != nullptr, c.page == kUpdateInProgressPage);
    EXPECT_EQ(script->Count("StartUpdate"), c.page == kUpdateInProgressPage ? 1 : 0);
    script->calls.clear();
  }
}

TEST_F(PageFlow, TagsOutsideTheTableChangeNothing) {
  CameraNeedsUpdate();
  Start();
  // 14 and 16 belong to the later choices, which go through their own handler, so the general
  // button handler must ignore them like any unknown tag.
  for (int tag : {0, -1, 14, 16, 99}) {
    SCOPED_TRACE(tag);
    const int sets = view.setCount;
    const std::size_t calls = view.calls.size();
    // Neither an outlet may be set nor a view call made, so both counters are compared with their
    // values from before the press.
    Press(tag);
    EXPECT_EQ(view.setCount, sets);
    EXPECT_EQ(view.calls.size(), calls);
    EXPECT_EQ(window->currentView(), kStartPage);
    EXPECT_EQ(window->exitCode(), 23);
  }
  // 13 and 17 lie just outside the range 14 to 16 that this handler accepts, so the code stays at
  // 23.
  for (int tag : {13, 17, 0}) window->handleUpdateLaterButtonClicked(tag);
  EXPECT_EQ(window->exitCode(), 23);
}

TEST_F(PageFlow, TheLaterChoiceIsTheExitCodeUntilChangedAgain) {
  CameraNeedsUpdate();
  Start();
  EXPECT_EQ(window->getFirmwareUpdateCodeFromUpdateLaterButton(), 23);
  Press(2);
  const struct {
    int tag;
    int code;
    O on;
  } choices[] = {{14, 21, O::updateOneHourLaterButton},
                 {15, 22, O::updateOneDayLaterButton},
                 {16, 23, O::updateOneWeekLaterButton},
                 {14, 21, O::updateOneHourLaterButton}};
  for (const auto& c : choices) {
    window->handleUpdateLaterButtonClicked(c.tag);
    EXPECT_EQ(window->exitCode(), c.code);
    EXPECT_EQ(window->getFirmwareUpdateCodeFromUpdateLaterButton(), c.code);
    for (O button :
         {O::updateOneHourLaterButton, O::updateOneDayLaterButton, O::updateOneWeekLaterButton}) {
      EXPECT_EQ(at(button).on, button == c.on);
    }
  }
  Press(7);  // cancel
  EXPECT_EQ(window->currentView(), kStartPage);
  EXPECT_TRUE(window->MayClose());
  EXPECT_EQ(window->exitCode(), 21);
  EXPECT_EQ(window->ExitCodeText(), "%{\n  \"exitCode\" : 21\n}%");
}

TEST_F(PageFlow, NoClosingWhileTheControllerRuns) {
  CameraNeedsUpdate();
  Start();
  window->gotoView(kUpdateCompletedPage);
  script->idle = false;
  EXPECT_FALSE(window->MayClose());
  EXPECT_FALSE(window->MayQuit());
  Press(8);
  EXPECT_EQ(view.Count("ShakeWindow"), 3);
  EXPECT_EQ(view.Count("TerminateApplication"), 0);
  EXPECT_EQ(window->currentView(), kUpdateCompletedPage);

  script->idle = true;
  Press(8);
  EXPECT_EQ(view.Count("TerminateApplication"), 1);
  EXPECT_EQ(view.Count("ShakeWindow"), 3);
  EXPECT_EQ(window->ExitCodeText(), "%{\n  \"exitCode\" : 0\n}%");
}

TEST_F(PageFlow, WithoutAControllerTheWindowShowsNoCameraAndMayClose) {
  window = std::make_unique<ZovaWindowController>(
      view, ZovaWindowServices{mainQueue, timers, background},
      [] { return std::unique_ptr<IUpdateController>(); });
  window->Start();
  EXPECT_EQ(at(O::deviceNameTextField).text, T("IDS_DEVICE_NOT_FOUND"));
  EXPECT_TRUE(window->shouldCloseWindow());
  Press(12);
  EXPECT_EQ(window->currentView(), kStartPage);
  window->updateUI();
  window->updateProgress();
  EXPECT_TRUE(background->pending.empty());
}

TEST_F(PageFlow, AgreeWithoutACameraOnlyClosesTheAlert) {
  CameraNeedsUpdate();
  Start();
  Press(3);
  // The camera goes while the licence is open, and no event tells the window. Agree therefore has
  // to look at the devices again when it is pressed.
  SetDevices(false);
  Press(12);
  EXPECT_EQ(window->currentView(), kStartPage);
  EXPECT_EQ(view.Count("CloseAlertWindow"), 1);
  EXPECT_EQ(script->Count("StartUpdate"), 0);
  // The failed page is entered directly, still without a camera, to try Retry under the same
  // condition.
  window->gotoView(kUpdateFailedPage);
  Press(10);  // retry does nothing either
  EXPECT_EQ(window->currentView(), kUpdateFailedPage);
  EXPECT_EQ(script->Count("StartUpdate"), 0);
}

TEST_F(PageFlow, ArrivalsAndARemovalWithinASecondMakeOneRefresh) {
  NoCamera();
  Start();
  EXPECT_EQ(at(O::deviceNameTextField).text, T("IDS_DEVICE_NOT_FOUND"));
  script->calls.clear();
  // The script's devices change before the events are raised, yet the window keeps showing the old
  // state until the refresh.
  script->tasks[0]->device = Found("Zentrova Corso", "1.4");
  script->tasks[1]->device = Found("Zentrova Corso", "2.2.100");
  script->tasks[2]->device = Found("Zentrova Corso", "3.7");
  script->Arrive(kPod);
  script->Arrive(kCamera);
  script->Leave(kPod);
  Pump();
  // Each of the three events sets its own one-second call; they are not merged at this point.
  ASSERT_EQ(timers->delayed.size(), 3u);
  for (const auto& d : timers->delayed) EXPECT_EQ(d.delay, std::chrono::seconds(1));
  EXPECT_EQ(window->currentView(), kStartPage);
  EXPECT_EQ(at(O::deviceNameTextField).text, T("IDS_DEVICE_NOT_FOUND"));  // not yet

  const int shown = view.setCount;
  timers->RunDelayed();
  Pump();
  // One of the three delayed calls handles all the collected events and resets the controller
  // once. The other two cause no further reset.
  EXPECT_EQ(script->Count("Reset"), 1);
  EXPECT_GT(view.setCount, shown);
  EXPECT_EQ(at(O::deviceNameTextField).text, "Zentrova Corso");
  EXPECT_TRUE(at(O::updateNowButton).Enabled());
  EXPECT_TRUE(driver().deviceChangeEvents().empty());
}

TEST_F(PageFlow, ARefreshReentersTheCurrentPage) {
  CameraNeedsUpdate();
  Start();
  Press(2);
  // The choice is made before the refresh, to show that re-entering the page does not put it back
  // to one week: the code stays 22.
  window->handleUpdateLaterButtonClicked(15);
  window->zovaDelegation()->delegateOnRefreshCurrentView();
  EXPECT_EQ(window->currentView(), kUpdateLaterPage);
  // The refresh waits on the main queue. The page is then entered a second time, and the target
  // still carries only one "later" word.
  Pump();
  EXPECT_EQ(window->currentView(), kUpdateLaterPage);
  EXPECT_EQ(Target(), "2.3 " + T("Later"));
  EXPECT_EQ(window->exitCode(), 22);
}

TEST_F(PageFlow, TheDelegateGoesWithTheWindow) {
  CameraNeedsUpdate();
  Start();
  // A second owner keeps the bridge alive after the window has gone, as a late caller would.
  std::shared_ptr<ZovaDelegation> bridge = window->zovaDelegation()->shared_from_this();
  bridge->delegateOnUiShouldUpdateEvent();
  window->zovaDelegation()->delegateOnRefreshCurrentView();
  window->gotoView(kUpdateCompletedPage);  // a delayed reveal is pending
  window.reset();
  // The window clears itself from the bridge when it is destroyed, so calls that come later find
  // no delegate. Its controller goes with it.
  EXPECT_EQ(bridge->delegate(), nullptr);
  EXPECT_TRUE(script->destroyed);
  // Two blocks on the main queue and one delayed reveal are still waiting. They must run to their
  // end without touching the destroyed window.
  Pump();
  timers->RunDelayed();
}

}  // namespace
}  // namespace zentrova::fwupdate::gui::testing
