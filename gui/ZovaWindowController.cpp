#include "gui/ZovaWindowController.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include "analytic/UploadNaming.h"
#include "core/ErrorCodes.h"
#include "gui/ZovaDelegation.h"
#include "gui/ZovaGenUtil.h"
#include "gui/ZovaImpl.h"
#include "gui/ZovaLogFile.h"
#include "platform/Bundle.h"
#include "platform/Dispatcher.h"
#include "platform/HostIdentity.h"

namespace zentrova::fwupdate::gui {

using util::LogLevel;

namespace {

const char kUpdateProgressTimer[] = "TID_UPDATE_PROGRESS";
const char kStopMiracastVersionQueryTimer[] = "TID_STOPMIRACASTVERSIONQUERY";
const char kGetMiracastVersionTimer[] = "TID_GETMIRACASTVERSION";
const char kProcessDeviceChangeEventsTimer[] = "TID_PROCESSDEVICECHANGEEVENTS";
const char kUpdateLoopTimer[] = "TID_UPDATE_LOOP";

constexpr unsigned kMiracastQueryTimeoutMs = 270000;
constexpr auto kDeviceChangeDelay = std::chrono::seconds(1);
constexpr auto kRowRevealDelay = std::chrono::milliseconds(500);

// The Info.plist key of the support page address.
const char kSupportPageKey[] = "Support Page URL";

constexpr ZovaColor kWhite = ZovaColor::kDefaultTitleTextColor;
constexpr ZovaColor kHyperlink = ZovaColor::kDefaultHyperlinkColor;
// The row of the three update choices.
constexpr ZovaOutlet kChoiceButtons[] = {ZovaOutlet::neverUpdateButton,
                                         ZovaOutlet::updateLaterButton,
                                         ZovaOutlet::updateNowButton};

std::string Text(const std::string& key) { return platform::Bundle::Main().LocalizedString(key); }

std::string RemoveAll(std::string text, const std::string& part) {
  if (part.empty()) return text;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
    text.erase(at, part.size());
  }
  return text;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool IsUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned min = 0;
    unsigned code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, min = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, min = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, min = 0x10000, code = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// A text resource of the bundle read as UTF-8; empty when missing, unreadable or not UTF-8.
std::string TextResource(const std::string& name) {
  const std::optional<std::string> path = platform::Bundle::Main().PathForResource(name, "txt");
  if (!path) return {};
  std::ifstream in(*path, std::ios::binary);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !IsUtf8(text)) return {};
  return text;
}

std::string Member(const StringDictionary& dictionary, const std::string& key) {
  const auto it = dictionary.find(key);
  return it == dictionary.end() ? std::string() : it->second;
}

bool IsWebAddress(const std::string& url) {
  return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
}

// A localized format: "%1$@" ... "%9$@" stand for the arguments in order. One pass, so an
// argument is never read as a format itself.
std::string Format(const std::string& format, const std::vector<std::string>& arguments) {
  std::string text;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 3 < format.size() && format[i + 1] >= '1' &&
        format[i + 1] <= '9' && format[i + 2] == '$' && format[i + 3] == '@') {
      const std::size_t index = static_cast<std::size_t>(format[i + 1] - '1');
      if (index < arguments.size()) {
        text += arguments[index];
        i += 3;
        continue;
      }
    }
    text += format[i];
  }
  return text;
}

std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? home : "";
}

}  // namespace

// The progress reads of the background queue: how many are under way, and the controller they
// may read while the window exists.
struct ZovaWindowController::ProgressReads {
  std::mutex mutex;
  bool open = true;
  std::atomic<int> inFlight{0};
};

ZovaWindowController::ZovaWindowController(IZovaView& view, ZovaWindowServices services,
                                           app::ControllerFactory createController)
    : view_(view),
      services_(std::move(services)),
      createController_(std::move(createController)),
      progressReads_(std::make_shared<ProgressReads>()),
      alive_(std::make_shared<ZovaWindowController*>(this)) {
  if (!services_.mainQueue) services_.mainQueue = platform::CurrentDispatcher();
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
  timers_.clear();
  {
    // A read under way finishes before the controller it reads goes.
    std::lock_guard<std::mutex> lock(progressReads_->mutex);
    progressReads_->open = false;
  }
  implementation_.reset();
}

std::function<void()> ZovaWindowController::Guarded(
    std::function<void(ZovaWindowController&)> work) {
  return [weak = std::weak_ptr<ZovaWindowController*>(alive_), work = std::move(work)] {
    if (const std::shared_ptr<ZovaWindowController*> alive = weak.lock()) work(**alive);
  };
}

void ZovaWindowController::Log(LogLevel level, const std::string& text) {
  if (implementation_) implementation_->AppendToLog(text, level);
}

// ---- Start-up --------------------------------------------------------------------------------

void ZovaWindowController::Start() {
  exitCode_ = 23;
  isWaitWindowOpen_ = false;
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
  logFile_ = ZovaLogFilePath(directory, bundle.InfoString("CFBundleName").value_or(""),
                             std::time(nullptr));
  const std::string version = bundle.InfoString("CFBundleShortVersionString").value_or("1.0");
  if (!implementation_) {
    implementation_ = std::make_unique<ZovaImpl>(logFile_, version, false, createController_,
                                                 services_.mainQueue);
    if (services_.runGuards) implementation_->UseRunGuards(services_.interrupts);
  }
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
  if (controller != nullptr && !controller->GetTasks().empty()) implementation_->GetTaskInfos();
}

void ZovaWindowController::setUpInfoView() {
  view_.SetText(ZovaOutlet::nameTextField, Text("Name"));
  view_.SetText(ZovaOutlet::currentVersionTextField, Text("CurrentVersion"));
  view_.SetText(ZovaOutlet::updateTextField, Text("Update"));
  view_.SetText(ZovaOutlet::updateOptionTextField, Text("UpdateLaterMessage"));
  setText("", kWhite, ZovaOutlet::deviceCurrentVersionTextView);
  const std::pair<ZovaOutlet, const char*> choices[] = {
      {ZovaOutlet::updateOneHourLaterButton, "UpdateLaterOneHour"},
      {ZovaOutlet::updateOneDayLaterButton, "UpdateLaterOneDay"},
      {ZovaOutlet::updateOneWeekLaterButton, "UpdateLaterOneWeek"}};
  int tag = 14;
  for (const auto& [button, key] : choices) {
    view_.SetTitle(button, Text(key));
    view_.SetTag(button, tag++);
  }
  selectUpdateLaterChoice(16);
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
  view_.SetTag(ZovaOutlet::neverUpdateButton, 1);
  view_.SetHidden(ZovaOutlet::updateLaterButton, m_webSupport);
  view_.SetTitle(ZovaOutlet::updateLaterButton, Text("UpdateLater"));
  view_.SetButtonStyle(ZovaOutlet::updateLaterButton, 2);
  view_.SetTag(ZovaOutlet::updateLaterButton, 2);
  view_.SetHidden(ZovaOutlet::updateNowButton, false);
  view_.SetTitle(ZovaOutlet::updateNowButton, Text("UpdateNow"));
  view_.SetButtonStyle(ZovaOutlet::updateNowButton, 3);
  view_.SetTag(ZovaOutlet::updateNowButton, 3);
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

// ---- Text operations -------------------------------------------------------------------------

void ZovaWindowController::setText(const std::string& text, ZovaColor color,
                                   ZovaOutlet textView) {
  appendHyperlink("", text, color, textView);
}

void ZovaWindowController::appendHyperlink(const std::string& link, const std::string& text,
                                           ZovaOutlet textView) {
  appendHyperlink(link, text, kWhite, textView);
}

void ZovaWindowController::appendHyperlink(const std::string& link, const std::string& text,
                                           ZovaColor color, ZovaOutlet textView) {
  if (textView == ZovaOutlet::deviceCurrentVersionTextView) currentVersionText_ = text + link;
  view_.SetStyledText(textView, {text, color, link});
}

bool ZovaWindowController::doesStringContainString(const std::string& text,
                                                   const std::string& part) {
  return text.find(part) != std::string::npos;
}

void ZovaWindowController::setTargetText(const std::string& text) {
  targetText_ = text;
  view_.SetText(ZovaOutlet::deviceTargetVersionTextField, text);
}

void ZovaWindowController::appendWordToTarget(const std::string& key) {
  const std::string word = Text(key);
  if (doesStringContainString(targetText_, word)) return;
  setTargetText(targetText_ + " " + word);
}

// ---- Pages -----------------------------------------------------------------------------------

void ZovaWindowController::gotoView(int page) {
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

void ZovaWindowController::showUpdateOptionView(bool show) {
  view_.SetHidden(ZovaOutlet::updateOptionView, !show);
  view_.SetHidden(ZovaOutlet::updateNoteScrollView, show);
}

void ZovaWindowController::switchProgressViewContainer(int content) {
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

void ZovaWindowController::showConfirmCancelRow(int confirmTag, int cancelTag) {
  setDefaultButtonsStyle();
  view_.SetHidden(ZovaOutlet::neverUpdateButton, true);
  view_.SetHidden(ZovaOutlet::updateLaterButton, false);
  view_.SetHidden(ZovaOutlet::updateNowButton, false);
  view_.SetEnabled(ZovaOutlet::updateNowButton, true);
  view_.SetTitle(ZovaOutlet::updateLaterButton, Text("Confirm"));
  view_.SetTag(ZovaOutlet::updateLaterButton, confirmTag);
  view_.SetTitle(ZovaOutlet::updateNowButton, Text("Cancel"));
  view_.SetTag(ZovaOutlet::updateNowButton, cancelTag);
}

void ZovaWindowController::gotoStartPageView() {
  if (!implementation_) return;
  currentView_ = kStartPage;
  showUpdateOptionView(false);
  setUpButtonView();
  switchProgressViewContainer(1);
  const bool connected = implementation_->HasConnectedDevices();
  for (ZovaOutlet button : kChoiceButtons) view_.SetEnabled(button, connected);
  for (ZovaOutlet area : {ZovaOutlet::deviceCurrentVersionTextView,
                          ZovaOutlet::deviceTargetVersionTextField,
                          ZovaOutlet::progressViewContainer, ZovaOutlet::updateNoteTextView}) {
    view_.SetHidden(area, !connected);
  }
  if (!connected) {
    view_.SetText(ZovaOutlet::deviceNameTextField, deviceNotFoundText());
    return;
  }
  view_.SetTextColor(ZovaOutlet::deviceTargetVersionTextField, kWhite);
  updateUI();
  if (!implementation_->HasEnabledTasks()) {
    for (ZovaOutlet button : kChoiceButtons) view_.SetEnabled(button, false);
    setText(Text("FirmwareUpToDate"), kWhite, ZovaOutlet::updateNoteTextView);
    view_.SetHidden(ZovaOutlet::progressViewContainer, true);
    appendWordToTarget("UpToDate");
    view_.SetTextColor(ZovaOutlet::deviceTargetVersionTextField, kHyperlink);
    return;
  }
  view_.SetHidden(ZovaOutlet::buttonViewContainer, false);
  appendHyperlink(Text("ReleaseNotes"), Text("IDS_UPDATE_RECOMMENDED"),
                  ZovaOutlet::updateNoteTextView);
}

void ZovaWindowController::gotoNeverUpdateView() {
  currentView_ = kNeverUpdatePage;
  showUpdateOptionView(false);
  showConfirmCancelRow(4, 5);
  view_.SetHidden(ZovaOutlet::progressViewContainer, true);
  setTargetText(Text("Never"));
  view_.SetTextColor(ZovaOutlet::deviceTargetVersionTextField, kHyperlink);
  appendHyperlink(Text("ZentrovaSupportPage"), Text("NeverUpdateWarning") + " ",
                  ZovaOutlet::updateNoteTextView);
}

void ZovaWindowController::gotoUpdateLaterView() {
  currentView_ = kUpdateLaterPage;
  showUpdateOptionView(true);
  showConfirmCancelRow(6, 7);
  view_.SetHidden(ZovaOutlet::progressViewContainer, true);
  setText(Text("UpdateLaterMessage"), kWhite, ZovaOutlet::updateNoteTextView);
  appendWordToTarget("Later");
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
  setText(Text("UpdateInProgress"), kWhite, ZovaOutlet::updateNoteTextView);
  appendWordToTarget("Updating");
  view_.SetTextColor(ZovaOutlet::deviceTargetVersionTextField, kWhite);
  // The version information link stays away while the camera is being written.
  setText(RemoveAll(currentVersionText_, "Info"), kWhite,
          ZovaOutlet::deviceCurrentVersionTextView);
}

void ZovaWindowController::gotoUpdateCompletedView() {
  currentView_ = kUpdateCompletedPage;
  setDefaultButtonsStyle();
  updateUI();
  view_.SetHidden(ZovaOutlet::neverUpdateButton, true);
  view_.SetHidden(ZovaOutlet::updateLaterButton, true);
  view_.SetTitle(ZovaOutlet::updateNowButton, Text("Close"));
  view_.SetTag(ZovaOutlet::updateNowButton, 8);
  std::string target = targetText_;
  const std::string updating = Text("Updating");
  if (doesStringContainString(target, updating)) target = RemoveAll(target, updating);
  const std::string upToDate = Text("UpToDate");
  if (!doesStringContainString(target, upToDate)) {
    setTargetText(target + " " + upToDate);
    view_.SetTextColor(ZovaOutlet::deviceTargetVersionTextField, kHyperlink);
  }
  setText(Text("UpdateCompleted"), kHyperlink, ZovaOutlet::updateNoteTextView);
  if (!currentVersionText_.empty() && !doesStringContainString(currentVersionText_, Text("Info"))) {
    setText(RemoveAll(currentVersionText_, "Info"), kWhite,
            ZovaOutlet::deviceCurrentVersionTextView);
  }
  showRowAfterDelay(true);
  exitCode_ = 0;
}

void ZovaWindowController::gotoUpdateFailedView() {
  currentView_ = kUpdateFailedPage;
  showUpdateOptionView(false);
  updateUI();
  view_.SetHidden(ZovaOutlet::neverUpdateButton, true);
  view_.SetButtonStyle(ZovaOutlet::updateLaterButton, 1);
  view_.SetTitle(ZovaOutlet::updateLaterButton, Text("Close"));
  view_.SetTag(ZovaOutlet::updateLaterButton, 9);
  view_.SetHidden(ZovaOutlet::updateLaterButton, false);
  view_.SetEnabled(ZovaOutlet::updateNowButton,
                   implementation_ && implementation_->HasConnectedDevices());
  view_.SetButtonStyle(ZovaOutlet::updateNowButton, 3);
  view_.SetTitle(ZovaOutlet::updateNowButton, Text("Retry"));
  view_.SetTag(ZovaOutlet::updateNowButton, 10);
  view_.SetHidden(ZovaOutlet::updateNowButton, false);
  view_.SetProgressColor(ZovaOutlet::currentOpProgressBar, ZovaColor::kDefaultErrorColor);
  view_.SetProgressColor(ZovaOutlet::totalProgressBar, ZovaColor::kDefaultErrorColor);
  IUpdateController* controller = implementation_ ? implementation_->controller() : nullptr;
  std::string description;
  if (controller != nullptr && controller->GetErrorCode() != util::errorcode::kNone &&
      util::GetErrorCodeDescription(controller->GetErrorCode(), description)) {
    setText(description + "\n", ZovaColor::kDefaultErrorColor, ZovaOutlet::updateNoteTextView);
  }
  showRowAfterDelay(false);
  exitCode_ = 1;
}

std::string ZovaWindowController::deviceNotFoundText() {
  const std::vector<platform::CameraRefusal> busy = app::UpdateRun::BusyCameras();
  if (busy.empty()) return Text("IDS_DEVICE_NOT_FOUND");
  return app::UpdateRun::BusyCameraText(busy.back()) + ".";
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
  switch (tag) {
    case 1: return gotoView(kNeverUpdatePage);
    case 2: return gotoView(kUpdateLaterPage);
    case 3: return openAlertWindow(3);
    case 4:
      exitCode_ = 3;
      return doTerminateApp();
    case 5: return gotoView(kStartPage);
    case 6: return doTerminateApp();
    case 7: return gotoView(kStartPage);
    case 8:
      exitCode_ = 0;
      return doTerminateApp();
    case 9:
      exitCode_ = 1;
      return doTerminateApp();
    case 10: return startUpdate();
    case 11:
    case 13:
      closeAlertWindow();
      view_.SetHidden(ZovaOutlet::buttonViewContainer, false);
      return;
    case 12:
      closeAlertWindow();
      return startUpdate();
    default: return;
  }
}

void ZovaWindowController::startUpdate() {
  if (!implementation_ || !implementation_->HasConnectedDevices()) return;
  gotoView(kUpdateInProgressPage);
  if (!checkAndPerformUpdate()) {
    // A refused start never reaches 100 %: show the failure and its reason instead of an
    // endless update page.
    gotoUpdateFailedView();
    return;
  }
  setTimer(kUpdateProgressTimer, 0);
}

void ZovaWindowController::selectUpdateLaterChoice(int tag) {
  updateLaterChoice_ = tag;
  view_.SetState(ZovaOutlet::updateOneHourLaterButton, tag == 14);
  view_.SetState(ZovaOutlet::updateOneDayLaterButton, tag == 15);
  view_.SetState(ZovaOutlet::updateOneWeekLaterButton, tag == 16);
}

void ZovaWindowController::handleUpdateLaterButtonClicked(int tag) {
  if (tag < 14 || tag > 16) return;
  selectUpdateLaterChoice(tag);
  exitCode_ = tag + 7;
}

int ZovaWindowController::getFirmwareUpdateCodeFromUpdateLaterButton() const {
  switch (updateLaterChoice_) {
    case 16: return 23;
    case 15: return 22;
    case 14: return 21;
    default: return 23;
  }
}

// ---- Alerts and the wait window --------------------------------------------------------------

void ZovaWindowController::openAlertWindow(int kind) {
  switch (kind) {
    case 1: setUpInfoAlertWindow(); break;
    case 2: setUpReleaseNotesAlertWindow(); break;
    case 3: setUpEulaAlertWindow(); break;
    default: return;
  }
  view_.SetWindowDarkened(true);
  view_.SetHidden(ZovaOutlet::buttonViewContainer, true);
  view_.OpenAlertWindow();
}

void ZovaWindowController::setUpInfoAlertWindow() {
  setText("", kWhite, ZovaOutlet::alertTextView);
  if (implementation_) setText(implementation_->getVersionInfo(), kWhite, ZovaOutlet::alertTextView);
  view_.SetHidden(ZovaOutlet::alertCancelButton, true);
  view_.SetHidden(ZovaOutlet::alertOkButton, false);
  view_.SetTitle(ZovaOutlet::alertOkButton, Text("Close"));
  view_.SetTag(ZovaOutlet::alertOkButton, 13);
}

void ZovaWindowController::setUpReleaseNotesAlertWindow() {
  setText("", kWhite, ZovaOutlet::alertTextView);
  const std::string notes = TextResource("SunquillReleaseNotes");
  if (!notes.empty()) setText(notes, kWhite, ZovaOutlet::alertTextView);
  view_.SetHidden(ZovaOutlet::alertCancelButton, true);
  view_.SetHidden(ZovaOutlet::alertOkButton, false);
  view_.SetTitle(ZovaOutlet::alertOkButton, Text("Close"));
  view_.SetTag(ZovaOutlet::alertOkButton, 13);
}

void ZovaWindowController::setUpEulaAlertWindow() {
  setText("", kWhite, ZovaOutlet::alertTextView);
  const std::string licence = TextResource("License");
  if (!licence.empty()) {
    setText("\n" + Text("ToContinueUpdating") + "\n\n" + licence, kWhite,
            ZovaOutlet::alertTextView);
  }
  view_.SetHidden(ZovaOutlet::alertCancelButton, false);
  view_.SetTitle(ZovaOutlet::alertCancelButton, Text("Disagree"));
  view_.SetTag(ZovaOutlet::alertCancelButton, 11);
  view_.SetHidden(ZovaOutlet::alertOkButton, false);
  view_.SetTitle(ZovaOutlet::alertOkButton, Text("Agree"));
  view_.SetTag(ZovaOutlet::alertOkButton, 12);
}

void ZovaWindowController::closeAlertWindow() {
  view_.CloseAlertWindow();
  view_.SetWindowDarkened(false);
}

void ZovaWindowController::onWaitDialogShouldDisplay(bool display) {
  services_.mainQueue->Post(Guarded([display](ZovaWindowController& w) {
    if (display) {
      w.openWaitWindow();
    } else {
      w.closeWaitWindow();
    }
  }));
}

void ZovaWindowController::openWaitWindow() {
  if (isWaitWindowOpen_) return;
  view_.SetHidden(ZovaOutlet::queryProgressIndicator, false);
  isWaitWindowOpen_ = true;
  view_.SetHidden(ZovaOutlet::buttonViewContainer, true);
  view_.SetWindowDarkened(true);
  view_.OpenWaitWindow();
}

void ZovaWindowController::closeWaitWindow() {
  view_.CloseWaitWindow();
  isWaitWindowOpen_ = false;
  view_.SetHidden(ZovaOutlet::buttonViewContainer, false);
  view_.SetWindowDarkened(false);
}

void ZovaWindowController::positionWaitWindow() { view_.PositionWaitWindow(); }

void ZovaWindowController::WindowMoved() {
  if (isWaitWindowOpen_) positionWaitWindow();
}

void ZovaWindowController::WindowResized() {
  if (isWaitWindowOpen_) positionWaitWindow();
}

bool ZovaWindowController::textViewClickedOnLink(const std::string& link) {
  if (isWaitWindowOpen_) return true;
  if (EqualsIgnoringCase(link, Text("ReleaseNotes"))) {
    openAlertWindow(2);
  } else if (EqualsIgnoringCase(link, Text("Info"))) {
    openAlertWindow(1);
  } else if (EqualsIgnoringCase(link, Text("ZentrovaSupportPage"))) {
    const std::string url = platform::Bundle::Main().InfoString(kSupportPageKey).value_or("");
    // The bundle may come from $ZOVA_BUNDLE_DIR: hand only web addresses to the desktop.
    if (IsWebAddress(url)) view_.OpenUrl(url);
  }
  return true;
}

// ---- Closing ---------------------------------------------------------------------------------

bool ZovaWindowController::shouldCloseWindow() {
  // The transfers end within their timeouts; the application ends with them.
  if (debuglogUpload_ == DebuglogUpload::kSending) return false;
  if (!implementation_ || implementation_->controller() == nullptr) return true;
  return implementation_->controller()->IsIdle();
}

void ZovaWindowController::shakeWindow() { view_.ShakeWindow(); }

bool ZovaWindowController::MayClose() {
  if (!shouldCloseWindow()) {
    shakeWindow();
    return false;
  }
  return !holdCloseForDebuglog();
}

bool ZovaWindowController::MayQuit() { return MayClose(); }

void ZovaWindowController::doTerminateApp() {
  if (MayQuit()) view_.TerminateApplication();
}

std::optional<std::string> ZovaWindowController::ExitCodeText() const {
  return ZovaGenUtil::GenerateExitCodeString(exitCode_);
}

// ---- The debug-log upload --------------------------------------------------------------------

std::string ZovaWindowController::GetNodeId() {
  const std::string id = platform::HostIdentity::NodeId();
  return id.empty() ? id : id + "\n";
}

analytic::UploadLog ZovaWindowController::uploadLog() {
  return [this](analytic::UploadLogLevel level, const std::string& message) {
    Log(static_cast<LogLevel>(level), message);
  };
}

bool ZovaWindowController::holdCloseForDebuglog() {
  switch (debuglogUpload_) {
    case DebuglogUpload::kAsking:
    case DebuglogUpload::kSending: return true;
    case DebuglogUpload::kDeclined:
    case DebuglogUpload::kDone: return false;
    case DebuglogUpload::kNotAsked: break;
  }
  // Only the log of a run that reached the camera is worth sending: a refused start also ends
  // on page 6, but never set a start time.
  const bool afterUpdateRun = (currentView_ == kUpdateCompletedPage ||
                               currentView_ == kUpdateFailedPage) &&
                              implementation_ && implementation_->updateStartTime() != 0;
  if (!afterUpdateRun) return false;
  analytic::AwsSettings settings = analytic::AwsSettings::Load(uploadLog());
  if (!settings.OffersUpload()) return false;
  debuglogUpload_ = DebuglogUpload::kAsking;
  const std::string text = debuglogQuestionText(settings);
  uploadSettings_ = std::move(settings);
  view_.AskYesNo(Text("UploadQuestionTitle"), text,
                 [weak = std::weak_ptr<ZovaWindowController*>(alive_)](bool yes) {
                   if (const std::shared_ptr<ZovaWindowController*> alive = weak.lock()) {
                     (*alive)->onDebuglogAnswer(yes);
                   }
                 });
  // A blocking box has answered already, and the application may be on its way out.
  return true;
}

std::string ZovaWindowController::debuglogQuestionText(
    const analytic::AwsSettings& settings) const {
  const analytic::UploadDestinations destinations = analytic::ChooseDestinations(
      settings.releaseBucket, analytic::IsDevelopmentHost(HomeDirectory()));
  return Format(Text("UploadQuestionMessage"),
                {logFile_, destinations.bucket, destinations.stream, settings.region,
                 analytic::AwsSettings::DefaultFilePath()});
}

void ZovaWindowController::onDebuglogAnswer(bool yes) {
  if (debuglogUpload_ != DebuglogUpload::kAsking) return;
  if (!yes || !uploadSettings_) {
    debuglogUpload_ = DebuglogUpload::kDeclined;
    uploadSettings_.reset();
    doTerminateApp();
    return;
  }
  debuglogUpload_ = DebuglogUpload::kSending;
  analytic::DebugLogRequest request = makeDebuglogRequest(std::move(*uploadSettings_));
  uploadSettings_.reset();
  view_.SetText(ZovaOutlet::waitDeviceQueryTextField, Text("UploadSending"));
  openWaitWindow();
  // The work owns its inputs: nothing of the window is touched off the GUI thread, and the log
  // lines reach the driver's log back on it.
  services_.background->Run([request = std::move(request), mainQueue = services_.mainQueue,
                             weak = std::weak_ptr<ZovaWindowController*>(alive_)]() mutable {
    auto lines = std::make_shared<UploadLines>();
    analytic::SendDebuglog(request,
                           [lines](analytic::UploadLogLevel level, const std::string& message) {
                             lines->emplace_back(level, message);
                           });
    mainQueue->Post([weak, lines] {
      if (const std::shared_ptr<ZovaWindowController*> alive = weak.lock()) {
        (*alive)->onDebuglogSent(*lines);
      }
    });
  });
}

void ZovaWindowController::onDebuglogSent(const UploadLines& lines) {
  for (const auto& [level, message] : lines) Log(static_cast<LogLevel>(level), message);
  debuglogUpload_ = DebuglogUpload::kDone;
  closeWaitWindow();
  view_.SetText(ZovaOutlet::waitDeviceQueryTextField, Text("QueryingDevice"));
  doTerminateApp();
}

bool ZovaWindowController::SendDebuglog() {
  analytic::DebugLogRequest request =
      makeDebuglogRequest(analytic::AwsSettings::Load(uploadLog()));
  return analytic::SendDebuglog(request, uploadLog());
}

ZovaWindowController::VersionMaps ZovaWindowController::currentVersionMaps() const {
  VersionMaps maps;
  if (!implementation_) return maps;
  for (const auto& [id, info] : implementation_->taskInfos()) {
    if (info.device.valid) maps.device[id] = info.device.version;
    if (info.image.valid) maps.image[id] = info.image.version;
  }
  return maps;
}

analytic::DebugLogRequest ZovaWindowController::makeDebuglogRequest(
    analytic::AwsSettings settings) {
  analytic::DebugLogRequest request;
  request.exitCode = exitCode_;
  request.logFile = logFile_;
  if (mappedVersion_.empty()) mappedVersion_ = "Unknown";
  request.mappedVersion = mappedVersion_;
  request.webSupport = m_webSupport;

  const VersionMaps maps = runStartVersions_ ? *runStartVersions_ : currentVersionMaps();
  const std::string pid = ZovaGenUtil::GenerateCombinedPid();
  const std::string table = Member(maps.device, "tablehub");
  request.currentVersionKey =
      ZovaGenUtil::GenerateVersionKeyFromCombinedPid(
          pid, table, Member(maps.device, "video"), Member(maps.device, "mcu2"),
          Member(maps.device, "audio"), Member(maps.device, "codec"))
          .value_or("");
  request.targetVersionKey =
      ZovaGenUtil::GenerateVersionKeyFromCombinedPid(
          pid, table, Member(maps.image, "video"), Member(maps.image, "mcu2"),
          Member(maps.image, "audio"), Member(maps.image, "codec"))
          .value_or("");

  if (implementation_) {
    request.createdTime = implementation_->createdTime();
    request.updateStartTime = implementation_->updateStartTime();
    request.updateEndTime = implementation_->updateEndTime();
    bool miravolt = false;
    if (implementation_->isMiravoltExe(miravolt)) request.miravoltBrand = miravolt;
  }
  request.settings = std::move(settings);
  request.nodeId = GetNodeId();
  request.hostVersion = platform::HostIdentity::HostVersion();
  request.homeDirectory = HomeDirectory();
  return request;
}

// ---- Driver events ---------------------------------------------------------------------------

void ZovaWindowController::onDeviceChanged() {
  services_.timers->RunAfter(kDeviceChangeDelay, Guarded([](ZovaWindowController& w) {
    if (w.implementation_) w.implementation_->ProcessDeviceChangeEvents();
  }));
}

void ZovaWindowController::onRetryGetDeviceVersionWithTimeOut() {
  onRetryGetDeviceVersion();
  setTimer(kStopMiracastVersionQueryTimer, kMiracastQueryTimeoutMs);
}

void ZovaWindowController::onShouldStopMiracastTimer() {
  killTimer(kGetMiracastVersionTimer);
  killTimer(kStopMiracastVersionQueryTimer);
}

void ZovaWindowController::onRefreshCurrentView() {
  services_.mainQueue->Post(Guarded([](ZovaWindowController& w) { w.gotoView(w.currentView_); }));
}

// ---- Timers ----------------------------------------------------------------------------------

void ZovaWindowController::setTimer(const std::string& identifier, unsigned waitTimeMs) {
  const bool known = identifier == kUpdateProgressTimer ||
                     identifier == kStopMiracastVersionQueryTimer ||
                     identifier == kGetMiracastVersionTimer ||
                     identifier == kProcessDeviceChangeEventsTimer || identifier == kUpdateLoopTimer;
  if (!known) return;
  std::unique_ptr<IZovaTimer>& slot = timers_[identifier];
  // A replaced timer could never be reached again; a repeating one would tick for ever.
  if (slot) slot->Invalidate();
  slot = services_.timers->StartTimer(
      std::chrono::milliseconds(waitTimeMs), identifier == kUpdateProgressTimer,
      Guarded([identifier](ZovaWindowController& w) { w.onTimerFire(identifier); }));
}

void ZovaWindowController::killTimer(const std::string& identifier) {
  const auto it = timers_.find(identifier);
  if (it != timers_.end() && it->second && it->second->IsValid()) it->second->Invalidate();
}

void ZovaWindowController::onTimerFire(const std::string& identifier) {
  if (identifier == kUpdateProgressTimer) return updateProgress();
  if (identifier == kStopMiracastVersionQueryTimer) return onStopMirrorcastVersionQueryTimerFire();
  if (!implementation_) return;
  if (identifier == kGetMiracastVersionTimer) return implementation_->ResetMiracastTask();
  if (identifier == kProcessDeviceChangeEventsTimer) {
    return implementation_->ProcessDeviceChangeEvents();
  }
  if (identifier == kUpdateLoopTimer) implementation_->StartUpdateLoop();
}

void ZovaWindowController::onStopMirrorcastVersionQueryTimerFire() {
  killTimer(kGetMiracastVersionTimer);
  killTimer(kStopMiracastVersionQueryTimer);
  if (implementation_) implementation_->StopMiracastVersionQuery();
  onWaitDialogShouldDisplay(false);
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
  runStartVersions_ = currentVersionMaps();
  Log(LogLevel::Info, ">>Update Started.");
  return true;
}

void ZovaWindowController::updateProgress() {
  IUpdateController* controller = implementation_ ? implementation_->controller() : nullptr;
  if (controller == nullptr) return;
  // A fast timer must not queue reads faster than they come back.
  if (progressReads_->inFlight.load() >= kMaxProgressReadsInFlight) return;
  ++progressReads_->inFlight;
  services_.background->Run([reads = progressReads_, controller, mainQueue = services_.mainQueue,
                             weak = std::weak_ptr<ZovaWindowController*>(alive_)] {
    int current = -1;
    int total = -1;
    {
      std::lock_guard<std::mutex> lock(reads->mutex);
      if (!reads->open) {
        --reads->inFlight;
        return;
      }
      current = controller->GetCurrentOperationProgress();
      total = controller->GetTotalProgress();
    }
    mainQueue->Post([reads, weak, current, total] {
      --reads->inFlight;
      if (const std::shared_ptr<ZovaWindowController*> alive = weak.lock()) {
        (*alive)->applyProgress(current, total);
      }
    });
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
    Log(LogLevel::Info, brand ? "Device brand after update: miravolt"
                              : "Device brand after update: zentrova");
  } else {
    Log(LogLevel::Info, "Unable to detect device brand.");
  }
}

// ---- The device line -------------------------------------------------------------------------

void ZovaWindowController::updateUI() {
  if (!implementation_) return;
  implementation_->GetTaskInfos();
  IUpdateController* controller = implementation_->controller();
  if (controller == nullptr || controller->GetTasks().empty()) return;
  bool audioPresent = false;
  bool shown = false;
  StringDictionary deviceVersions;
  StringDictionary imageVersions;
  for (const auto& [id, info] : implementation_->taskInfos()) {
    const DeviceInfo& device = info.device;
    const ImageInfo& image = info.image;
    if (id == "audio" && device.valid) audioPresent = true;
    if (device.valid) deviceVersions[id] = device.version;
    if (image.valid) imageVersions[id] = image.version;
    if (id == "audio" || id == "video") {
      if (!device.valid) {
        if (!audioPresent) {
          view_.SetText(ZovaOutlet::deviceNameTextField, deviceNotFoundText());
          setText("", kWhite, ZovaOutlet::deviceCurrentVersionTextView);
        }
      } else if (!shown) {
        view_.SetText(ZovaOutlet::deviceNameTextField, device.name);
        if (!device.version.empty()) {
          appendHyperlink(Text("Info"), device.version, ZovaOutlet::deviceCurrentVersionTextView);
        }
      }
      if (!image.valid) {
        setTargetText(Text("ImageNotFound"));
      } else if (!shown) {
        setTargetText(device.valid ? image.version : std::string());
        view_.SetHidden(ZovaOutlet::deviceTargetVersionTextField, false);
      }
    }
    // An audio device sorts before "video" and keeps the line.
    if (audioPresent && id == "audio") shown = true;
  }
  setUiEnabled();
  std::string deviceSystemVersion;
  std::string imageSystemVersion;
  if (mapDeviceVersion(deviceVersions, &deviceSystemVersion, imageVersions, &imageSystemVersion)) {
    appendHyperlink(Text("Info"), deviceSystemVersion, ZovaOutlet::deviceCurrentVersionTextView);
    setTargetText(imageSystemVersion);
  }
}

void ZovaWindowController::setUiEnabled() {
  IUpdateController* controller = implementation_ ? implementation_->controller() : nullptr;
  const bool enabled =
      implementation_ && implementation_->HasConnectedDevices() && controller && controller->IsIdle();
  view_.SetEnabled(ZovaOutlet::updateNowButton, enabled);
}

bool ZovaWindowController::readVersionMap() {
  const std::optional<std::string> path =
      platform::Bundle::Main().PathForResource("versionMap", "plist");
  versionMap_ = path ? ReadDictionaryOfDictionaries(*path) : std::nullopt;
  return versionMap_.has_value();
}

bool ZovaWindowController::mapDeviceVersion(const StringDictionary& deviceVersions,
                                            std::string* deviceSystemVersion,
                                            const StringDictionary& imageVersions,
                                            std::string* imageSystemVersion) {
  if (deviceVersions.empty() || imageVersions.empty() || !versionMap_ || versionMap_->empty()) {
    return false;
  }
  const std::string pid = ZovaGenUtil::GenerateCombinedPid();
  if (pid.empty()) return false;
  const auto keyOf = [&pid](const StringDictionary& versions) {
    return ZovaGenUtil::GenerateVersionKeyFromCombinedPid(
        pid, Member(versions, "tablehub"), Member(versions, "video"), Member(versions, "mcu2"),
        Member(versions, "audio"), Member(versions, "codec"));
  };
  const auto systemVersionOf = [this](const std::string& key) {
    const auto entry = versionMap_->find(key);
    const std::string version = entry == versionMap_->end() ? "" : Member(entry->second, "Version");
    return version.empty() ? std::string("1.1") : version;
  };
  const std::optional<std::string> deviceKey = keyOf(deviceVersions);
  if (!deviceKey) return false;
  const std::string deviceVersion = systemVersionOf(*deviceKey);
  const std::optional<std::string> imageKey = keyOf(imageVersions);
  if (!imageKey) return false;
  const std::string imageVersion = systemVersionOf(*imageKey);
  if (deviceSystemVersion != nullptr) *deviceSystemVersion = deviceVersion;
  if (imageSystemVersion != nullptr) *imageSystemVersion = imageVersion;
  mappedVersion_ = imageVersion;
  return true;
}

}  // namespace zentrova::fwupdate::gui
