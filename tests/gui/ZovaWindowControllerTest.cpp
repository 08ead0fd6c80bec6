// The page flow: start-up, every page entry, every button tag, the exit codes, the close rule,
// links, alerts, the wait window, device changes and the timer registry.
#include "gui/ZovaWindowController.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
const std::string kCamera = R"(\\?\LOC_336723968&VID_7e57&PID_0881)";
const std::string kPod = R"(\\?\LOC_336789504&VID_7e57&PID_0886)";

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ExpectStyled(const OutletState& state, const std::string& text, ZovaColor color,
                  const std::string& link) {
  ASSERT_TRUE(state.styled);
  EXPECT_EQ(state.styled->text, text);
  EXPECT_EQ(state.styled->color, color);
  EXPECT_EQ(state.styled->link, link);
}

class PageFlow : public WindowTest {};

TEST_F(PageFlow, StartUpWritesTheLogFileAndOffersTheUpdate) {
  CameraNeedsUpdate();
  Start();
  EXPECT_EQ(window->currentView(), kStartPage);
  EXPECT_EQ(window->exitCode(), 23);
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
  ExpectStyled(at(O::deviceCurrentVersionTextView), "2.2", kWhite, T("Info"));
  EXPECT_EQ(Target(), "2.3");
  EXPECT_EQ(at(O::deviceTargetVersionTextField).textColor, kWhite);
  ExpectStyled(at(O::updateNoteTextView), T("IDS_UPDATE_RECOMMENDED"), kWhite, T("ReleaseNotes"));
  for (O shown : {O::deviceCurrentVersionTextView, O::deviceTargetVersionTextField,
                  O::progressViewContainer, O::updateNoteTextView, O::updateNoteScrollView}) {
    EXPECT_FALSE(at(shown).Hidden()) << OutletName(shown);
  }
  EXPECT_TRUE(at(O::updateOptionView).Hidden());
  EXPECT_EQ(view.calls.back(), "Content(noticeView)");
  EXPECT_EQ(window->mappedVersion(), "2.3");
}

TEST_F(PageFlow, StartPageWithoutACamera) {
  NoCamera();
  Start();
  EXPECT_EQ(at(O::deviceNameTextField).text, T("IDS_DEVICE_NOT_FOUND"));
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

TEST_F(PageFlow, WebSupportShowsOnlyUpdateNow) {
  BundleCopy bundle;
  auto info = BundleCopy::ShippedInfo();
  info["Web Support"] = "1";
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
  EXPECT_EQ(Target(), T("Never"));
  EXPECT_EQ(at(O::deviceTargetVersionTextField).textColor, kLink);
  ExpectStyled(at(O::updateNoteTextView), T("NeverUpdateWarning") + " ", kWhite,
               T("ZentrovaSupportPage"));
  EXPECT_FALSE(at(O::updateNoteScrollView).Hidden());
}

TEST_F(PageFlow, UpdateLaterPageAppendsItsWordOnce) {
  CameraNeedsUpdate();
  Start();
  Press(2);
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
    ExpectStyled(at(O::deviceCurrentVersionTextView), "2.2", kWhite, "");
  }
}

TEST_F(PageFlow, CompletedPageShowsCloseAfterHalfASecond) {
  CameraNeedsUpdate();
  Start();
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
  at(O::updateNowButton).enabled = false;
  timers->RunDelayed();
  EXPECT_FALSE(at(O::buttonViewContainer).Hidden());
  EXPECT_FALSE(at(O::updateNowButton).Hidden());
  EXPECT_TRUE(at(O::updateNowButton).Enabled());
}

TEST_F(PageFlow, FailedPageShowsTheErrorAndRetryOnlyWithACamera) {
  CameraNeedsUpdate();
  Start();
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
  Pump();
  EXPECT_EQ(window->currentView(), kUpdateFailedPage);
  EXPECT_FALSE(at(O::updateNowButton).Enabled());

  // Without an error code the note stays as it was.
  script->errorCode = -1;
  window->gotoView(kUpdateInProgressPage);
  window->gotoView(kUpdateFailedPage);
  ExpectStyled(at(O::updateNoteTextView), T("UpdateInProgress"), kWhite, "");
}

TEST_F(PageFlow, EveryTag) {
  // `from`: the page entered first, or minus the alert opened first. The action depends on the
  // tag alone.
  const struct {
    int tag;
    int from;
    int page;
    int exitCode;
    bool terminated;
    bool alertOpened;
    bool alertClosed;
  } cases[] = {
      {1, kStartPage, kNeverUpdatePage, 23, false, false, false},
      {2, kStartPage, kUpdateLaterPage, 23, false, false, false},
      {3, kStartPage, kStartPage, 23, false, true, false},
      {4, kNeverUpdatePage, kNeverUpdatePage, 3, true, false, false},
      {5, kNeverUpdatePage, kStartPage, 23, false, false, false},
      {6, kUpdateLaterPage, kUpdateLaterPage, 23, true, false, false},
      {7, kUpdateLaterPage, kStartPage, 23, false, false, false},
      {8, kStartPage, kStartPage, 0, true, false, false},
      {9, kStartPage, kStartPage, 1, true, false, false},
      {10, kUpdateFailedPage, kUpdateInProgressPage, 1, false, false, false},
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
    if (c.from > 0) window->gotoView(c.from);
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
  for (int tag : {0, -1, 14, 16, 99}) {
    SCOPED_TRACE(tag);
    const int sets = view.setCount;
    const std::size_t calls = view.calls.size();
    Press(tag);
    EXPECT_EQ(view.setCount, sets);
    EXPECT_EQ(view.calls.size(), calls);
    EXPECT_EQ(window->currentView(), kStartPage);
    EXPECT_EQ(window->exitCode(), 23);
  }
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
    for (O button : {O::updateOneHourLaterButton, O::updateOneDayLaterButton,
                     O::updateOneWeekLaterButton}) {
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

TEST_F(PageFlow, LinksIgnoreCaseAndNothingWhileTheWaitWindowIsUp) {
  CameraNeedsUpdate();
  Start();
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  EXPECT_TRUE(window->textViewClickedOnLink(lower(T("ReleaseNotes"))));
  EXPECT_EQ(view.Count("OpenAlertWindow"), 1);
  EXPECT_FALSE(at(O::alertTextView).Shown().empty());
  EXPECT_EQ(at(O::alertTextView).Shown(),
            FileText(std::string(ZOVA_BUILD_BUNDLE_DIR) + "/SunquillReleaseNotes.txt"));
  Press(13);
  EXPECT_TRUE(window->textViewClickedOnLink("INFO"));
  EXPECT_EQ(view.Count("OpenAlertWindow"), 2);
  EXPECT_EQ(at(O::alertTextView).Shown(), driver().getVersionInfo());
  Press(13);
  EXPECT_TRUE(window->textViewClickedOnLink(T("ZentrovaSupportPage")));
  EXPECT_EQ(view.Count("OpenUrl(https://support.zentrova.example/corso)"), 1);
  EXPECT_TRUE(window->textViewClickedOnLink("somewhere else"));

  window->onWaitDialogShouldDisplay(true);
  Pump();
  const std::size_t calls = view.calls.size();
  EXPECT_TRUE(window->textViewClickedOnLink(T("ReleaseNotes")));
  EXPECT_TRUE(window->textViewClickedOnLink(T("ZentrovaSupportPage")));
  EXPECT_EQ(view.calls.size(), calls);
}

TEST_F(PageFlow, OnlyAWebAddressIsHandedToTheBrowser) {
  BundleCopy bundle;
  auto info = BundleCopy::ShippedInfo();
  info["Support Page URL"] = "file:///etc/passwd";
  bundle.WriteInfo(info);
  CameraNeedsUpdate();
  Start();
  window->textViewClickedOnLink(T("ZentrovaSupportPage"));
  for (const std::string& call : view.calls) EXPECT_EQ(call.rfind("OpenUrl", 0), std::string::npos);
}

TEST_F(PageFlow, Alerts) {
  CameraNeedsUpdate();
  Start();
  const std::string licence = FileText(std::string(ZOVA_BUILD_BUNDLE_DIR) + "/License.txt");
  ASSERT_FALSE(licence.empty());
  view.calls.clear();
  Press(3);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"Darken", "OpenAlertWindow"}));
  EXPECT_TRUE(at(O::buttonViewContainer).Hidden());
  ExpectStyled(at(O::alertTextView), "\n" + T("ToContinueUpdating") + "\n\n" + licence, kWhite, "");
  EXPECT_FALSE(at(O::alertCancelButton).Hidden());
  EXPECT_EQ(at(O::alertCancelButton).title, T("Disagree"));
  EXPECT_EQ(at(O::alertCancelButton).tag, 11);
  EXPECT_FALSE(at(O::alertOkButton).Hidden());
  EXPECT_EQ(at(O::alertOkButton).title, T("Agree"));
  EXPECT_EQ(at(O::alertOkButton).tag, 12);
  Press(11);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"Darken", "OpenAlertWindow", "CloseAlertWindow",
                                                  "Undarken"}));
  EXPECT_FALSE(at(O::buttonViewContainer).Hidden());

  for (int kind : {1, 2}) {
    SCOPED_TRACE(kind);
    window->openAlertWindow(kind);
    EXPECT_TRUE(at(O::alertCancelButton).Hidden());
    EXPECT_FALSE(at(O::alertOkButton).Hidden());
    EXPECT_EQ(at(O::alertOkButton).title, T("Close"));
    EXPECT_EQ(at(O::alertOkButton).tag, 13);
    Press(13);
  }
  const std::size_t calls = view.calls.size();
  window->openAlertWindow(0);
  window->openAlertWindow(4);
  EXPECT_EQ(view.calls.size(), calls);
}

TEST_F(PageFlow, MissingTextsLeaveTheAlertEmpty) {
  BundleCopy bundle;
  bundle.Remove("License.txt");
  bundle.Remove("zovaLogo.png");
  bundle.Write("SunquillReleaseNotes.txt", "caf\xC3");  // cut in the middle of a character
  CameraNeedsUpdate();
  Start();
  for (int kind : {3, 2}) {
    SCOPED_TRACE(kind);
    window->openAlertWindow(kind);
    EXPECT_EQ(at(O::alertTextView).Shown(), "");
    window->closeAlertWindow();
  }
  EXPECT_FALSE(at(O::zovaLogoImageView).image);
}

TEST_F(PageFlow, AgreeWithoutACameraOnlyClosesTheAlert) {
  CameraNeedsUpdate();
  Start();
  Press(3);
  SetDevices(false);
  Press(12);
  EXPECT_EQ(window->currentView(), kStartPage);
  EXPECT_EQ(view.Count("CloseAlertWindow"), 1);
  EXPECT_EQ(script->Count("StartUpdate"), 0);
  window->gotoView(kUpdateFailedPage);
  Press(10);  // retry does nothing either
  EXPECT_EQ(window->currentView(), kUpdateFailedPage);
  EXPECT_EQ(script->Count("StartUpdate"), 0);
}

TEST_F(PageFlow, WaitWindow) {
  CameraNeedsUpdate();
  Start();
  view.calls.clear();
  window->onWaitDialogShouldDisplay(true);
  EXPECT_TRUE(view.calls.empty());  // moved to the queue
  EXPECT_FALSE(window->isWaitWindowOpen());
  Pump();
  EXPECT_TRUE(window->isWaitWindowOpen());
  EXPECT_EQ(view.calls, (std::vector<std::string>{"Darken", "OpenWaitWindow"}));
  EXPECT_TRUE(at(O::buttonViewContainer).Hidden());
  EXPECT_FALSE(at(O::queryProgressIndicator).Hidden());
  window->onWaitDialogShouldDisplay(true);
  Pump();
  EXPECT_EQ(view.Count("OpenWaitWindow"), 1);
  window->WindowMoved();
  window->WindowResized();
  EXPECT_EQ(view.Count("PositionWaitWindow"), 2);

  window->onWaitDialogShouldDisplay(false);
  Pump();
  EXPECT_FALSE(window->isWaitWindowOpen());
  EXPECT_EQ(view.calls.back(), "Undarken");
  EXPECT_EQ(view.Count("CloseWaitWindow"), 1);
  EXPECT_FALSE(at(O::buttonViewContainer).Hidden());
  window->WindowMoved();
  EXPECT_EQ(view.Count("PositionWaitWindow"), 2);
}

TEST_F(PageFlow, ArrivalsAndARemovalWithinASecondMakeOneRefresh) {
  NoCamera();
  Start();
  EXPECT_EQ(at(O::deviceNameTextField).text, T("IDS_DEVICE_NOT_FOUND"));
  script->calls.clear();
  script->tasks[0]->device = Found("Zentrova Corso", "1.4");
  script->tasks[1]->device = Found("Zentrova Corso", "2.2.100");
  script->tasks[2]->device = Found("Zentrova Corso", "3.7");
  script->Arrive(kPod);
  script->Arrive(kCamera);
  script->Leave(kPod);
  Pump();
  ASSERT_EQ(timers->delayed.size(), 3u);
  for (const auto& d : timers->delayed) EXPECT_EQ(d.delay, std::chrono::seconds(1));
  EXPECT_EQ(window->currentView(), kStartPage);
  EXPECT_EQ(at(O::deviceNameTextField).text, T("IDS_DEVICE_NOT_FOUND"));  // not yet

  const int shown = view.setCount;
  timers->RunDelayed();
  Pump();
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
  window->handleUpdateLaterButtonClicked(15);
  window->zovaDelegation()->delegateOnRefreshCurrentView();
  EXPECT_EQ(window->currentView(), kUpdateLaterPage);
  Pump();
  EXPECT_EQ(window->currentView(), kUpdateLaterPage);
  EXPECT_EQ(Target(), "2.3 " + T("Later"));
  EXPECT_EQ(window->exitCode(), 22);
}

TEST_F(PageFlow, TimerRegistry) {
  CameraNeedsUpdate();
  Start();
  window->killTimer("TID_UPDATE_PROGRESS");  // never started
  window->killTimer("TID_UPDATE_PROGRESS");
  window->setTimer("TID_SOMETHING_ELSE", 5);
  EXPECT_TRUE(timers->timers.empty());

  window->zovaDelegation()->delegateOnRetryGetDeviceVersionWithTimeOutEvent();
  Pump();
  ASSERT_EQ(timers->timers.size(), 1u);
  auto stop = timers->timers[0];
  EXPECT_EQ(stop->interval, std::chrono::milliseconds(270000));
  EXPECT_FALSE(stop->repeats);
  window->setTimer("TID_GETMIRACASTVERSION", 100);
  auto get = timers->timers[1];

  // Replacing a timer stops the one it replaces.
  window->setTimer("TID_STOPMIRACASTVERSIONQUERY", 270000);
  EXPECT_FALSE(stop->valid);
  stop = timers->timers[2];

  window->onWaitDialogShouldDisplay(true);
  Pump();
  stop->Fire();
  EXPECT_FALSE(get->valid);
  Pump();  // the driver's stop block, then the wait window closes
  EXPECT_FALSE(window->isWaitWindowOpen());
  // Closed by the timer's handler and again by the driver's stop of the query.
  EXPECT_EQ(view.Count("CloseWaitWindow"), 2);

  window->setTimer("TID_GETMIRACASTVERSION", 100);
  window->zovaDelegation()->delegateOnShouldStopMiracastTimer();
  EXPECT_FALSE(timers->timers.back()->valid);

  // The two timers the window does not start itself still reach the driver.
  script->Arrive(kCamera);
  window->setTimer("TID_PROCESSDEVICECHANGEEVENTS", 1000);
  timers->timers.back()->Fire();
  EXPECT_TRUE(driver().deviceChangeEvents().empty());
  window->setTimer("TID_UPDATE_LOOP", 10);
  timers->timers.back()->Fire();
  EXPECT_EQ(script->Count("StartUpdate"), 1);
}

TEST_F(PageFlow, TheDelegateGoesWithTheWindow) {
  CameraNeedsUpdate();
  Start();
  std::shared_ptr<ZovaDelegation> bridge = window->zovaDelegation()->shared_from_this();
  bridge->delegateOnUiShouldUpdateEvent();
  window->zovaDelegation()->delegateOnRefreshCurrentView();
  window->gotoView(kUpdateCompletedPage);  // a delayed reveal is pending
  window.reset();
  EXPECT_EQ(bridge->delegate(), nullptr);
  EXPECT_TRUE(script->destroyed);
  Pump();
  timers->RunDelayed();
}

}  // namespace
}  // namespace zentrova::fwupdate::gui::testing
