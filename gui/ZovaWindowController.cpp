#include "gui/ZovaWindowController.h"

#include <ctime>
#include <utility>
#include <vector>

#include "core/ErrorCodes.h"
#include "gui/ZovaDelegation.h"
#include "gui/ZovaGenUtil.h"
#include "gui/ZovaImpl.h"
#include "gui/ZovaLogFile.h"
#include "platform/Bundle.h"
#include "platform/Dispatcher.h"

namespace zentrova::fwupdate::gui {

using util::LogLevel;

namespace {

const char kUpdateProgressTimer[] = "TID_UPDATE_PROGRESS";

constexpr auto kDeviceChangeDelay = std::chrono::seconds(1);
constexpr auto kRowRevealDelay = std::chrono::milliseconds(500);

constexpr ZovaColor kWhite = ZovaColor::kDefaultTitleTextColor;
constexpr ZovaColor kHyperlink = ZovaColor::kDefaultHyperlinkColor;
// The row of the three update choices.
constexpr ZovaOutlet kChoiceButtons[] = {
    ZovaOutlet::neverUpdateButton, ZovaOutlet::updateLaterButton, ZovaOutlet::updateNowButton};

std::string Text(const std::string& key) { return ZovaWindowText::Localized(key); }

std::string RemoveAll(std::string text, const std::string& part) {
  // An empty part would be found at every position and erase nothing, so the loop below would
  // never end.
  if (part.empty()) return text;
  // The search resumes at the place of the erasure, where the rest of the text has moved up:
  // removing "ab" from "abab" finds index 0 twice and leaves nothing.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
    text.erase(at, part.size());
  }
  return text;
}

// The window's services with the calling thread's queue when none was given.
ZovaWindowServices WithMainQueue(ZovaWindowServices services) {
  if (!services.mainQueue) services.mainQueue = platform::CurrentDispatcher();
  return services;
}

}  // namespace

ZovaWindowController::ZovaWindowController(IZovaView& view, ZovaWindowServices services,
                                           app::ControllerFactory createController)
    : view_(view),
      services_(WithMainQueue(std::move(services))),
      createController_(std::move(createController)),
      text_(view),
      deviceLine_(view, text_),
      alerts_(
          view,
          [this]() -> std::optional<std::string> {
            if (!implementation_) return std::nullopt;
            return implementation_->getVersionInfo();
          },
          [this](LogLevel level, const std::string& text) { Log(level, text); }),
      timers_(services_.timers),
      miracastTimers_(timers_, [this] { onWaitDialogShouldDisplay(false); }),
      progress_(services_.mainQueue, services_.background),
      upload_(view, services_.mainQueue, services_.background,
              ZovaUploadFlow::Window{
                  [this] { return runRecord(); },
                  [this](LogLevel level, const std::string& text) { Log(level, text); },
                  [this] { openWaitWindow(); }, [this] { closeWaitWindow(); },
                  [this] { doTerminateApp(); }}),
      alive_(std::make_shared<ZovaWindowController*>(this)) {
  ZovaImplementationDelegate& d = delegateCallbacks_;
  d.onDeviceAdded = [this] { onDeviceChanged(); };
  d.onDeviceRemoved = [this] { onDeviceChanged(); };
  d.onUiShouldUpdate = [this] { onUiShouldUpdate(); };
  d.onWaitDialogShouldDisplay = [this](bool display) { onWaitDialogShouldDisplay(display); };
  d.onRetryGetDeviceVersion = [this] { onRetryGetDeviceVersion(); };
  d.onRetryGetDeviceVersionWithTimeOut = [this] { onRetryGetDeviceVersionWithTimeOut(); };
  // onUpdateFailedWithError stays empty: a refused start shows through PerformUpdate's result.
  d.onShouldStopMiracastTimer = [this] { onShouldStopMiracastTimer(); };
  d.onRefreshCurrentView = [this] { onRefreshCurrentView(); };
}

ZovaWindowController::~ZovaWindowController() {
  alive_.reset();
  if (zovaDelegation_) zovaDelegation_->setDelegate(nullptr);
  timers_.Clear();
  // A read under way finishes before the controller it reads goes.
  progress_.Close();
  implementation_.reset();
}

std::function<void()> ZovaWindowController::Guarded(
    std::function<void(ZovaWindowController&)> work) {
  // `*alive` is the window pointer, and the locked handle shows that the destructor has not begun.
  // This checks lifetime, not thread: the work has to run on the GUI thread, where the window must
  // be destroyed too.
  return [weak = std::weak_ptr<ZovaWindowController*>(alive_), work = std::move(work)] {
    if (const std::shared_ptr<ZovaWindowController*> alive = weak.lock()) work(**alive);
  };
}

void ZovaWindowController::Log(LogLevel level, const std::string& text) {
  // Text logged before the driver exists is dropped, since the driver owns the way to the log.
  if (implementation_) implementation_->AppendToLog(text, level);
}

// ---- Start-up --------------------------------------------------------------------------------

void ZovaWindowController::Start() {
  exitCode_ = ZovaExitCode::kLaterOneWeek;
  alerts_.forgetWaitWindow();
  readVersionMap();
  showUpdateOptionView(false);
  initializeApplicationControllers();
  initializeTasks();
  setUpInfoView();
  setUpNoticeView();
  setUpButtonView();
  setUpLogoView();
  setUpProgressBarView();
  setUpAlertWindow();
  setUpWaitWindow();
  gotoView(kStartPage);
}

void ZovaWindowController::initializeApplicationControllers() {
  const platform::Bundle& bundle = platform::Bundle::Main();
  const std::string directory = ZovaLogDirectory();
  CreateZovaLogDirectory(directory);
  // A bundle without a name passes an empty string here, for which ZovaLogFilePath puts in its own
  // fallback name.
  logFile_ = ZovaLogFilePath(directory, bundle.InfoString("CFBundleName").value_or(""),
                             std::time(nullptr));
  const std::string version = bundle.InfoString("CFBundleShortVersionString").value_or("1.0");
  if (!implementation_) {
    implementation_ = std::make_unique<ZovaImpl>(logFile_, version, false, createController_,
                                                 services_.mainQueue);
    if (services_.runGuards) implementation_->UseRunGuards(services_.interrupts);
  }
  // Both ends of the bridge are connected before the controller is initialized and device
  // notifications are registered, so events that those steps raise already have a receiver.
  zovaDelegation_ = ZovaDelegation::Create(services_.mainQueue);
  implementation_->setDelegate(zovaDelegation_);
  zovaDelegation_->setDelegate(&delegateCallbacks_);
  implementation_->InitializeController();
  implementation_->RegisterForPnpNotification();
  implementation_->InitializeUIThread();
}

void ZovaWindowController::initializeTasks() {
  implementation_->InitializeTasks();
  IUpdateController* controller = implementation_->controller();
  // With no controller or an empty task list there is nothing to summarize, so the summary is not
  // requested.
  if (controller != nullptr && !controller->GetTasks().empty()) implementation_->GetTaskInfos();
}

void ZovaWindowController::setUpInfoView() {
  view_.SetText(ZovaOutlet::nameTextField, Text("Name"));
  view_.SetText(ZovaOutlet::currentVersionTextField, Text("CurrentVersion"));
  view_.SetText(ZovaOutlet::updateTextField, Text("Update"));
  view_.SetText(ZovaOutlet::updateOptionTextField, Text("UpdateLaterMessage"));
  text_.setText("", kWhite, ZovaOutlet::deviceCurrentVersionTextView);
  const std::pair<ZovaOutlet, const char*> choices[] = {
      {ZovaOutlet::updateOneHourLaterButton, "UpdateLaterOneHour"},
      {ZovaOutlet::updateOneDayLaterButton, "UpdateLaterOneDay"},
      {ZovaOutlet::updateOneWeekLaterButton, "UpdateLaterOneWeek"}};
  int tag = Tag(ZovaAction::kLaterOneHour);
  for (const auto& [button, key] : choices) {
    view_.SetTitle(button, Text(key));
    view_.SetTag(button, tag++);
  }
  selectUpdateLaterChoice(Tag(ZovaAction::kLaterOneWeek));
}

void ZovaWindowController::setUpNoticeView() {
  view_.SetText(ZovaOutlet::noticeTitleTextField, Text("NoticeTitle"));
  view_.SetText(ZovaOutlet::noticeMessageTextField, Text("NoticeMessage"));
}

void ZovaWindowController::setUpButtonView() {
  m_webSupport = platform::Bundle::Main().InfoString("Web Support") == "1";
  view_.SetHidden(ZovaOutlet::neverUpdateButton, m_webSupport);
  view_.SetTitle(ZovaOutlet::neverUpdateButton, Text("Never"));
  view_.SetButtonStyle(ZovaOutlet::neverUpdateButton, 1);
  view_.SetTag(ZovaOutlet::neverUpdateButton, Tag(ZovaAction::kNeverUpdate));
  view_.SetHidden(ZovaOutlet::updateLaterButton, m_webSupport);
  view_.SetTitle(ZovaOutlet::updateLaterButton, Text("UpdateLater"));
  view_.SetButtonStyle(ZovaOutlet::updateLaterButton, 2);
  view_.SetTag(ZovaOutlet::updateLaterButton, Tag(ZovaAction::kUpdateLater));
  view_.SetHidden(ZovaOutlet::updateNowButton, false);
  view_.SetTitle(ZovaOutlet::updateNowButton, Text("UpdateNow"));
  view_.SetButtonStyle(ZovaOutlet::updateNowButton, 3);
  view_.SetTag(ZovaOutlet::updateNowButton, Tag(ZovaAction::kUpdateNow));
}

void ZovaWindowController::setUpLogoView() {
  // The bundle ships its logo as PNG, which every Qt build reads.
  if (const auto logo = platform::Bundle::Main().PathForResource("zovaLogo", "png")) {
    view_.SetImage(ZovaOutlet::zovaLogoImageView, *logo);
  }
  view_.SetText(ZovaOutlet::firmwareUpdateTextField, "CORSO CAMERA " + Text("FirmwareUpdate"));
}

void ZovaWindowController::setUpProgressBarView() {
  view_.SetText(ZovaOutlet::currentOpTextField, Text("CurrentOperation"));
  view_.SetText(ZovaOutlet::totalProgressTextField, Text("TotalProgress"));
  view_.SetProgressColor(ZovaOutlet::currentOpProgressBar, ZovaColor::kDefaultThirdButtonColor);
  view_.SetProgressColor(ZovaOutlet::totalProgressBar, ZovaColor::kDefaultThirdButtonColor);
}

void ZovaWindowController::setUpAlertWindow() {
  view_.SetButtonStyle(ZovaOutlet::alertCancelButton, 1);
  view_.SetButtonStyle(ZovaOutlet::alertOkButton, 3);
}

void ZovaWindowController::setUpWaitWindow() {
  view_.SetText(ZovaOutlet::waitDeviceQueryTextField, Text("QueryingDevice"));
}

// ---- Pages -----------------------------------------------------------------------------------

void ZovaWindowController::gotoView(ZovaPage page) {
  switch (page) {
    case kStartPage: return gotoStartPageView();
    case kNeverUpdatePage: return gotoNeverUpdateView();
    case kUpdateLaterPage: return gotoUpdateLaterView();
    case kUpdateInProgressPage: return gotoUpdateInProgressView();
    case kUpdateCompletedPage: return gotoUpdateCompletedView();
    case kUpdateFailedPage: return gotoUpdateFailedView();
    default: return;
  }
}

// The choice of a delay and the update note exclude each other: showing one hides the other.
void ZovaWindowController::showUpdateOptionView(bool show) {
  view_.SetHidden(ZovaOutlet::updateOptionView, !show);
  view_.SetHidden(ZovaOutlet::updateNoteScrollView, show);
}

void ZovaWindowController::switchProgressViewContainer(int content) {
  // 1 is the notice and 2 the progress bars; any other number leaves both the content and its
  // visibility as they were.
  if (content != 1 && content != 2) return;
  view_.SetProgressContainerContent(content == 1 ? ZovaOutlet::noticeView
                                                 : ZovaOutlet::progressBarView);
  view_.SetHidden(ZovaOutlet::progressViewContainer, false);
}

void ZovaWindowController::setDefaultButtonsStyle() {
  view_.SetButtonStyle(ZovaOutlet::neverUpdateButton, 1);
  view_.SetButtonStyle(ZovaOutlet::updateLaterButton, 2);
  view_.SetButtonStyle(ZovaOutlet::updateNowButton, 3);
}

void ZovaWindowController::showConfirmCancelRow(ZovaAction confirm, ZovaAction cancel) {
  setDefaultButtonsStyle();
  view_.SetHidden(ZovaOutlet::neverUpdateButton, true);
  view_.SetHidden(ZovaOutlet::updateLaterButton, false);
  view_.SetHidden(ZovaOutlet::updateNowButton, false);
  view_.SetEnabled(ZovaOutlet::updateNowButton, true);
  view_.SetTitle(ZovaOutlet::updateLaterButton, Text("Confirm"));
  view_.SetTag(ZovaOutlet::updateLaterButton, Tag(confirm));
  view_.SetTitle(ZovaOutlet::updateNowButton, Text("Cancel"));
  view_.SetTag(ZovaOutlet::updateNowButton, Tag(cancel));
}

void ZovaWindowController::gotoStartPageView() {
  if (!implementation_) return;
  currentView_ = kStartPage;
  showUpdateOptionView(false);
  setUpButtonView();
  switchProgressViewContainer(1);
  const bool connected = implementation_->HasConnectedDevices();
  for (ZovaOutlet button : kChoiceButtons) view_.SetEnabled(button, connected);
  for (ZovaOutlet area :
       {ZovaOutlet::deviceCurrentVersionTextView, ZovaOutlet::deviceTargetVersionTextField,
        ZovaOutlet::progressViewContainer, ZovaOutlet::updateNoteTextView}) {
    view_.SetHidden(area, !connected);
  }
  if (!connected) {
    view_.SetText(ZovaOutlet::deviceNameTextField,
                  ZovaDeviceLine::deviceNotFoundText(implementation_.get()));
    return;
  }
  view_.SetTextColor(ZovaOutlet::deviceTargetVersionTextField, kWhite);
  updateUI();
  if (!implementation_->HasEnabledTasks()) {
    for (ZovaOutlet button : kChoiceButtons) view_.SetEnabled(button, false);
    text_.setText(Text("FirmwareUpToDate"), kWhite, ZovaOutlet::updateNoteTextView);
    view_.SetHidden(ZovaOutlet::progressViewContainer, true);
    text_.appendWordToTarget("UpToDate");
    view_.SetTextColor(ZovaOutlet::deviceTargetVersionTextField, kHyperlink);
    return;
  }
  view_.SetHidden(ZovaOutlet::buttonViewContainer, false);
  text_.appendHyperlink(Text("ReleaseNotes"), Text("IDS_UPDATE_RECOMMENDED"),
                        ZovaOutlet::updateNoteTextView);
}

void ZovaWindowController::gotoNeverUpdateView() {
  currentView_ = kNeverUpdatePage;
  showUpdateOptionView(false);
  showConfirmCancelRow(ZovaAction::kConfirmNever, ZovaAction::kCancelNever);
  view_.SetHidden(ZovaOutlet::progressViewContainer, true);
  text_.setTargetText(Text("Never"));
  view_.SetTextColor(ZovaOutlet::deviceTargetVersionTextField, kHyperlink);
  text_.appendHyperlink(Text("ZentrovaSupportPage"), Text("NeverUpdateWarning") + " ",
                        ZovaOutlet::updateNoteTextView);
}

void ZovaWindowController::gotoUpdateLaterView() {
  currentView_ = kUpdateLaterPage;
  showUpdateOptionView(true);
  showConfirmCancelRow(ZovaAction::kConfirmLater, ZovaAction::kCancelLater);
  view_.SetHidden(ZovaOutlet::progressViewContainer, true);
  text_.setText(Text("UpdateLaterMessage"), kWhite, ZovaOutlet::updateNoteTextView);
  text_.appendWordToTarget("Later");
  view_.SetTextColor(ZovaOutlet::deviceTargetVersionTextField, kHyperlink);
}

void ZovaWindowController::gotoUpdateInProgressView() {
  currentView_ = kUpdateInProgressPage;
  showUpdateOptionView(false);
  updateUI();
  setDefaultButtonsStyle();
  view_.SetHidden(ZovaOutlet::buttonViewContainer, true);
  view_.SetProgressColor(ZovaOutlet::currentOpProgressBar, ZovaColor::kDefaultThirdButtonColor);
  view_.SetProgressColor(ZovaOutlet::totalProgressBar, ZovaColor::kDefaultThirdButtonColor);
  switchProgressViewContainer(2);
  text_.setText(Text("UpdateInProgress"), kWhite, ZovaOutlet::updateNoteTextView);
  text_.appendWordToTarget("Updating");
  view_.SetTextColor(ZovaOutlet::deviceTargetVersionTextField, kWhite);
  // The version information link stays away while the camera is being written.
  text_.setText(RemoveAll(text_.currentVersionText(), "Info"), kWhite,
                ZovaOutlet::deviceCurrentVersionTextView);
}

void ZovaWindowController::gotoUpdateCompletedView() {
  currentView_ = kUpdateCompletedPage;
  setDefaultButtonsStyle();
  updateUI();
  view_.SetHidden(ZovaOutlet::neverUpdateButton, true);
  view_.SetHidden(ZovaOutlet::updateLaterButton, true);
  view_.SetTitle(ZovaOutlet::updateNowButton, Text("Close"));
  view_.SetTag(ZovaOutlet::updateNowButton, Tag(ZovaAction::kCloseAfterUpdate));
  std::string target = text_.targetText();
  const std::string updating = Text("Updating");
  if (ZovaWindowText::doesStringContainString(target, updating))
    target = RemoveAll(target, updating);
  const std::string upToDate = Text("UpToDate");
  if (!ZovaWindowText::doesStringContainString(target, upToDate)) {
    text_.setTargetText(target + " " + upToDate);
    view_.SetTextColor(ZovaOutlet::deviceTargetVersionTextField, kHyperlink);
  }
  text_.setText(Text("UpdateCompleted"), kHyperlink, ZovaOutlet::updateNoteTextView);
  const std::string& currentVersion = text_.currentVersionText();
  if (!currentVersion.empty() &&
      !ZovaWindowText::doesStringContainString(currentVersion, Text("Info"))) {
    text_.setText(RemoveAll(text_.currentVersionText(), "Info"), kWhite,
                  ZovaOutlet::deviceCurrentVersionTextView);
  }
  showRowAfterDelay(true);
  exitCode_ = ZovaExitCode::kUpdated;
}

void ZovaWindowController::gotoUpdateFailedView() {
  currentView_ = kUpdateFailedPage;
  showUpdateOptionView(false);
  updateUI();
  view_.SetHidden(ZovaOutlet::neverUpdateButton, true);
  view_.SetButtonStyle(ZovaOutlet::updateLaterButton, 1);
  view_.SetTitle(ZovaOutlet::updateLaterButton, Text("Close"));
  view_.SetTag(ZovaOutlet::updateLaterButton, Tag(ZovaAction::kCloseAfterFailure));
  view_.SetHidden(ZovaOutlet::updateLaterButton, false);
  view_.SetEnabled(ZovaOutlet::updateNowButton,
                   implementation_ && implementation_->HasConnectedDevices());
  view_.SetButtonStyle(ZovaOutlet::updateNowButton, 3);
  view_.SetTitle(ZovaOutlet::updateNowButton, Text("Retry"));
  view_.SetTag(ZovaOutlet::updateNowButton, Tag(ZovaAction::kRetry));
  view_.SetHidden(ZovaOutlet::updateNowButton, false);
  view_.SetProgressColor(ZovaOutlet::currentOpProgressBar, ZovaColor::kDefaultErrorColor);
  view_.SetProgressColor(ZovaOutlet::totalProgressBar, ZovaColor::kDefaultErrorColor);
  IUpdateController* controller = implementation_ ? implementation_->controller() : nullptr;
  std::string description;
  if (controller != nullptr && controller->GetErrorCode() != util::errorcode::kNone &&
      util::GetErrorCodeDescription(controller->GetErrorCode(), description)) {
    text_.setText(description + "\n", ZovaColor::kDefaultErrorColor,
                  ZovaOutlet::updateNoteTextView);
  }
  showRowAfterDelay(false);
  exitCode_ = ZovaExitCode::kFailed;
}

void ZovaWindowController::showRowAfterDelay(bool alsoUpdateNow) {
  services_.timers->RunAfter(kRowRevealDelay, Guarded([alsoUpdateNow](ZovaWindowController& w) {
                               w.view_.SetHidden(ZovaOutlet::buttonViewContainer, false);
                               if (!alsoUpdateNow) return;
                               w.view_.SetHidden(ZovaOutlet::updateNowButton, false);
                               w.view_.SetEnabled(ZovaOutlet::updateNowButton, true);
                             }));
}

// ---- Buttons ---------------------------------------------------------------------------------

void ZovaWindowController::handleButtonActions(int tag) {
  switch (static_cast<ZovaAction>(tag)) {
    case ZovaAction::kNeverUpdate: return gotoView(kNeverUpdatePage);
    case ZovaAction::kUpdateLater: return gotoView(kUpdateLaterPage);
    case ZovaAction::kUpdateNow: return openAlertWindow(3);
    case ZovaAction::kConfirmNever: exitCode_ = ZovaExitCode::kNeverUpdate; return doTerminateApp();
    case ZovaAction::kCancelNever: return gotoView(kStartPage);
    case ZovaAction::kConfirmLater: return doTerminateApp();
    case ZovaAction::kCancelLater: return gotoView(kStartPage);
    case ZovaAction::kCloseAfterUpdate: exitCode_ = ZovaExitCode::kUpdated; return doTerminateApp();
    case ZovaAction::kCloseAfterFailure: exitCode_ = ZovaExitCode::kFailed; return doTerminateApp();
    case ZovaAction::kRetry: return startUpdate();
    case ZovaAction::kDisagree:
    case ZovaAction::kCloseAlert:
      closeAlertWindow();
      view_.SetHidden(ZovaOutlet::buttonViewContainer, false);
      return;
    case ZovaAction::kAgree: closeAlertWindow(); return startUpdate();
    // The "update later" choices have their own handler.
    case ZovaAction::kLaterOneHour:
    case ZovaAction::kLaterOneDay:
    case ZovaAction::kLaterOneWeek:
    default: return;
  }
}

void ZovaWindowController::startUpdate() {
  // Tested again because the camera may have been unplugged while the licence was open or the
  // failed page was showing.
  if (!implementation_ || !implementation_->HasConnectedDevices()) return;
  // The page comes before the start attempt: its updateUI refreshes the summary from which
  // checkAndPerformUpdate then copies the versions the run began with.
  gotoView(kUpdateInProgressPage);
  if (!checkAndPerformUpdate()) {
    // A refused start never reaches 100 %: show the failure and its reason instead of an
    // endless update page.
    gotoUpdateFailedView();
    return;
  }
  // A wait of 0 ms makes this repeating timer tick as fast as the timer service allows;
  // updateProgress limits the reads that result. It is set only after an accepted start.
  setTimer(kUpdateProgressTimer, 0);
}

void ZovaWindowController::selectUpdateLaterChoice(int tag) {
  updateLaterChoice_ = tag;
  view_.SetState(ZovaOutlet::updateOneHourLaterButton, tag == Tag(ZovaAction::kLaterOneHour));
  view_.SetState(ZovaOutlet::updateOneDayLaterButton, tag == Tag(ZovaAction::kLaterOneDay));
  view_.SetState(ZovaOutlet::updateOneWeekLaterButton, tag == Tag(ZovaAction::kLaterOneWeek));
}

void ZovaWindowController::handleUpdateLaterButtonClicked(int tag) {
  if (tag < Tag(ZovaAction::kLaterOneHour) || tag > Tag(ZovaAction::kLaterOneWeek)) return;
  selectUpdateLaterChoice(tag);
  exitCode_ = ExitCodeOfLaterChoice(tag);
}

int ZovaWindowController::getFirmwareUpdateCodeFromUpdateLaterButton() const {
  return Code(ExitCodeOfLaterChoice(updateLaterChoice_));
}

// ---- Alerts and the wait window --------------------------------------------------------------

void ZovaWindowController::openAlertWindow(int kind) { alerts_.openAlertWindow(kind); }

void ZovaWindowController::closeAlertWindow() { alerts_.closeAlertWindow(); }

void ZovaWindowController::onWaitDialogShouldDisplay(bool display) {
  // Handled through the GUI queue instead of in the caller, because opening and closing touch the
  // views and the event comes from the driver.
  services_.mainQueue->Post(Guarded([display](ZovaWindowController& w) {
    if (display) {
      w.openWaitWindow();
    } else {
      w.closeWaitWindow();
    }
  }));
}

void ZovaWindowController::openWaitWindow() { alerts_.openWaitWindow(); }

void ZovaWindowController::closeWaitWindow() { alerts_.closeWaitWindow(); }

void ZovaWindowController::positionWaitWindow() { alerts_.positionWaitWindow(); }

void ZovaWindowController::WindowMoved() {
  if (alerts_.isWaitWindowOpen()) positionWaitWindow();
}

void ZovaWindowController::WindowResized() {
  if (alerts_.isWaitWindowOpen()) positionWaitWindow();
}

bool ZovaWindowController::textViewClickedOnLink(const std::string& link) {
  return alerts_.textViewClickedOnLink(link);
}

// ---- Closing ---------------------------------------------------------------------------------

bool ZovaWindowController::shouldCloseWindow() {
  // The transfers end within their timeouts; the application ends with them.
  if (upload_.isSending()) return false;
  if (!implementation_ || implementation_->controller() == nullptr) return true;
  return implementation_->controller()->IsIdle();
}

void ZovaWindowController::shakeWindow() { view_.ShakeWindow(); }

bool ZovaWindowController::MayClose() {
  if (!shouldCloseWindow()) {
    shakeWindow();
    return false;
  }
  return !upload_.holdCloseForDebuglog(afterUpdateRun(), logFile_);
}

bool ZovaWindowController::MayQuit() { return MayClose(); }

void ZovaWindowController::doTerminateApp() {
  if (MayQuit()) view_.TerminateApplication();
}

std::optional<std::string> ZovaWindowController::ExitCodeText() const {
  return ZovaGenUtil::GenerateExitCodeString(Code(exitCode_));
}

// ---- The debug-log upload --------------------------------------------------------------------

std::string ZovaWindowController::GetNodeId() { return ZovaUploadFlow::GetNodeId(); }

bool ZovaWindowController::SendDebuglog() { return upload_.SendDebuglog(); }

bool ZovaWindowController::afterUpdateRun() const {
  // A refused start also ends on page 6, but never set a start time.
  return (currentView_ == kUpdateCompletedPage || currentView_ == kUpdateFailedPage) &&
         implementation_ && implementation_->updateStartTime() != 0;
}

analytic::DebugLogRequest ZovaWindowController::runRecord() {
  analytic::DebugLogRequest request;
  request.exitCode = Code(exitCode_);
  request.logFile = logFile_;
  if (deviceLine_.mappedVersion().empty()) deviceLine_.setMappedVersion("Unknown");
  request.mappedVersion = deviceLine_.mappedVersion();
  request.webSupport = m_webSupport;

  const ZovaVersionMaps maps = runStartVersions_
                                   ? *runStartVersions_
                                   : ZovaDeviceLine::CurrentVersionMaps(implementation_.get());
  const std::string pid = ZovaGenUtil::GenerateCombinedPid();
  request.currentVersionKey = ZovaDeviceLine::VersionKey(pid, maps.device).value_or("");
  request.targetVersionKey = ZovaDeviceLine::VersionKey(pid, maps.image).value_or("");

  if (implementation_) {
    request.createdTime = implementation_->createdTime();
    request.updateStartTime = implementation_->updateStartTime();
    request.updateEndTime = implementation_->updateEndTime();
    bool miravolt = false;
    if (implementation_->isMiravoltExe(miravolt)) request.miravoltBrand = miravolt;
  }
  return request;
}

// ---- Driver events ---------------------------------------------------------------------------

void ZovaWindowController::onDeviceChanged() {
  services_.timers->RunAfter(kDeviceChangeDelay, Guarded([](ZovaWindowController& w) {
                               if (w.implementation_)
                                 w.implementation_->ProcessDeviceChangeEvents();
                             }));
}

void ZovaWindowController::onRetryGetDeviceVersionWithTimeOut() {
  onRetryGetDeviceVersion();
  setTimer(ZovaMiracastTimers::kStopVersionQueryTimer, ZovaMiracastTimers::kVersionQueryTimeoutMs);
}

void ZovaWindowController::onShouldStopMiracastTimer() {
  miracastTimers_.onShouldStopMiracastTimer();
}

void ZovaWindowController::onRefreshCurrentView() {
  // The page is looked up when the posted work runs, not when the event arrives, so a page change
  // in between is respected.
  services_.mainQueue->Post(Guarded([](ZovaWindowController& w) { w.gotoView(w.currentView_); }));
}

// ---- Timers ----------------------------------------------------------------------------------

void ZovaWindowController::setTimer(const std::string& identifier, unsigned waitTimeMs) {
  const bool progress = identifier == kUpdateProgressTimer;
  if (!progress && !ZovaMiracastTimers::Owns(identifier)) return;
  timers_.Set(identifier, std::chrono::milliseconds(waitTimeMs), progress,
              Guarded([identifier](ZovaWindowController& w) { w.onTimerFire(identifier); }));
}

void ZovaWindowController::killTimer(const std::string& identifier) { timers_.Kill(identifier); }

void ZovaWindowController::onTimerFire(const std::string& identifier) {
  if (identifier == kUpdateProgressTimer) return updateProgress();
  miracastTimers_.onTimerFire(identifier, implementation_.get());
}

// ---- The update run --------------------------------------------------------------------------

bool ZovaWindowController::checkAndPerformUpdate() {
  if (!implementation_) return false;
  IUpdateController* controller = implementation_->controller();
  bool brand = false;
  if (controller != nullptr && implementation_->isMiravoltExe(brand)) {
    Log(LogLevel::Info, brand ? "Running Miravolt FwUpdate." : "Running Zentrova FwUpdate.");
    if (!controller->SetMiravoltInfo(brand)) {
      Log(LogLevel::Warning, "Unable to set device brand to EEPROM.");
    } else {
      bool deviceBrand = false;
      if (controller->IsMiravolt(deviceBrand)) {
        Log(LogLevel::Info, deviceBrand ? "Device brand before update: miravolt."
                                        : "Device brand before update: zentrova.");
      } else {
        Log(LogLevel::Info, "Unable to detect device brand.");
      }
    }
  }
  if (!implementation_->PerformUpdate()) return false;
  implementation_->setUpdateStartTime(std::time(nullptr));
  runStartVersions_ = ZovaDeviceLine::CurrentVersionMaps(implementation_.get());
  Log(LogLevel::Info, ">>Update Started.");
  return true;
}

void ZovaWindowController::updateProgress() {
  IUpdateController* controller = implementation_ ? implementation_->controller() : nullptr;
  progress_.Poll(controller,
                 [weak = std::weak_ptr<ZovaWindowController*>(alive_)](int current, int total) {
                   if (const std::shared_ptr<ZovaWindowController*> alive = weak.lock()) {
                     (*alive)->applyProgress(current, total);
                   }
                 });
}

void ZovaWindowController::applyProgress(int current, int total) {
  if (total <= 99) {
    view_.SetProgressValue(ZovaOutlet::currentOpProgressBar, current < 0 ? 0 : current);
    view_.SetProgressValue(ZovaOutlet::totalProgressBar, total < 0 ? 0 : total);
    return;
  }
  if (total != 100) return;
  IUpdateController* controller = implementation_ ? implementation_->controller() : nullptr;
  if (controller == nullptr) return;
  implementation_->setUpdateEndTime(std::time(nullptr));
  implementation_->setUpdateFinished(true);
  bool success = false;
  if (controller->GetUpdateResult(success)) {
    killTimer(kUpdateProgressTimer);
    if (success) {
      view_.SetProgressValue(ZovaOutlet::currentOpProgressBar, 100);
      view_.SetProgressValue(ZovaOutlet::totalProgressBar, total);
      Log(LogLevel::Info,
          "[UpdateProgress] - Successfully completed update process. Please power cycle the "
          "device for changes to take effect. The device may report inconsistent version "
          "numbers until it is reset.");
      gotoView(kUpdateCompletedPage);
    } else {
      Log(LogLevel::Error,
          "[UpdateProgress] - Errors occurred during the update process. Please read the log "
          "output above and try again after resolving the errors. You may need to power cycle "
          "the device if the update fails repeatedly.");
      gotoUpdateFailedView();
    }
  }
  bool brand = false;
  if (controller->IsMiravolt(brand)) {
    Log(LogLevel::Info,
        brand ? "Device brand after update: miravolt" : "Device brand after update: zentrova");
  } else {
    Log(LogLevel::Info, "Unable to detect device brand.");
  }
}

// ---- The device line -------------------------------------------------------------------------

void ZovaWindowController::updateUI() { deviceLine_.updateUI(implementation_.get()); }

void ZovaWindowController::setUiEnabled() { deviceLine_.setUiEnabled(implementation_.get()); }

bool ZovaWindowController::readVersionMap() { return deviceLine_.readVersionMap(); }

bool ZovaWindowController::mapDeviceVersion(const StringDictionary& deviceVersions,
                                            std::string* deviceSystemVersion,
                                            const StringDictionary& imageVersions,
                                            std::string* imageSystemVersion) {
  return deviceLine_.mapDeviceVersion(deviceVersions, deviceSystemVersion, imageVersions,
                                      imageSystemVersion);
}

}  // namespace zentrova::fwupdate::gui
