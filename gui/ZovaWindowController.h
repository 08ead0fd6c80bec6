#pragma once
// The main window's brain: page flow, button actions, exit code, close rule, timers, the
// progress poll and the device line, over an abstract view that a thin toolkit layer draws.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analytic/AwsSettings.h"
#include "analytic/DebugLogUpload.h"
#include "app/UpdateRun.h"
#include "gui/IZovaBackgroundQueue.h"
#include "gui/IZovaTimerService.h"
#include "gui/IZovaView.h"
#include "gui/PropertyListFile.h"
#include "gui/ZovaImplementationDelegate.h"

namespace zentrova::platform {
class IDispatcher;
}

namespace zentrova::fwupdate::app {
class InterruptGuard;
}

namespace zentrova::fwupdate::gui {

class ZovaDelegation;
class ZovaImpl;

// The GUI thread's services the controller schedules on.
struct ZovaWindowServices {
  std::shared_ptr<platform::IDispatcher> mainQueue;  // queued calls on the GUI thread
  std::shared_ptr<IZovaTimerService> timers;
  std::shared_ptr<IZovaBackgroundQueue> background;
  // The guards of a firmware write for the driver's run (ZovaImpl::UseRunGuards); the process
  // sets them, tests leave them off.
  bool runGuards = false;
  app::InterruptGuard* interrupts = nullptr;
};

// Page numbers of currentView.
inline constexpr int kStartPage = 1;
inline constexpr int kNeverUpdatePage = 2;
inline constexpr int kUpdateLaterPage = 3;
inline constexpr int kUpdateInProgressPage = 4;
inline constexpr int kUpdateCompletedPage = 5;
inline constexpr int kUpdateFailedPage = 6;

class ZovaWindowController {
 public:
  // `createController` empty means the real update controller. Nothing runs until Start.
  ZovaWindowController(IZovaView& view, ZovaWindowServices services,
                       app::ControllerFactory createController = {});
  // Stops the timers and drops the driver, whose controller waits for a running worker.
  ~ZovaWindowController();
  ZovaWindowController(const ZovaWindowController&) = delete;
  ZovaWindowController& operator=(const ZovaWindowController&) = delete;

  // Start-up, once the view's widgets exist: sets up the driver and the views, enters page 1.
  void Start();

  // Pages; gotoView ignores numbers outside 1..6.
  void gotoView(int page);
  void gotoStartPageView();
  void gotoNeverUpdateView();
  void gotoUpdateLaterView();
  void gotoUpdateInProgressView();
  void gotoUpdateCompletedView();
  void gotoUpdateFailedView();

  // Buttons; tags outside 1..13 (16 for the choices) do nothing.
  void handleButtonActions(int tag);
  void handleUpdateLaterButtonClicked(int tag);
  int getFirmwareUpdateCodeFromUpdateLaterButton() const;

  // Alerts: 1 version information, 2 release notes, 3 licence.
  void openAlertWindow(int kind);
  void closeAlertWindow();
  void openWaitWindow();
  void positionWaitWindow();
  // Moves to the GUI thread's queue, then opens or closes the wait window.
  void onWaitDialogShouldDisplay(bool display);

  // A click on a link of the note or the current-version view; always handled.
  bool textViewClickedOnLink(const std::string& link);

  // Closing and ending. After an update run (pages 5 and 6), with the upload configured and not
  // turned off, the first close or termination request asks the user whether to send the log;
  // the request is held, and the answer ends the application: at once for No, after the
  // transfers (run off the GUI thread, the wait window up) for Yes. While they run the window
  // refuses to close.
  bool shouldCloseWindow();
  void shakeWindow();
  bool MayClose();
  bool MayQuit();
  void doTerminateApp();
  void WindowMoved();
  void WindowResized();
  // The exit-code text of the current exit code.
  std::optional<std::string> ExitCodeText() const;

  // The device line.
  void updateUI();
  void setUiEnabled();
  bool readVersionMap();
  bool mapDeviceVersion(const StringDictionary& deviceVersions, std::string* deviceSystemVersion,
                        const StringDictionary& imageVersions, std::string* imageSystemVersion);

  // The update run.
  // False when the driver did not start the update.
  bool checkAndPerformUpdate();
  void setTimer(const std::string& identifier, unsigned waitTimeMs);
  void killTimer(const std::string& identifier);
  void updateProgress();

  // The debug-log upload.
  // This host's platform identifier as printed: the node id and a line feed ("" without one).
  static std::string GetNodeId();
  // Uploads this run's log file, then its analytics record, with the cloud settings as they are
  // now; true only when both were accepted. Fills an unset mappedVersion with "Unknown". Blocks
  // for both transfers: the window itself runs them on its background queue after the user
  // agreed (see MayClose).
  bool SendDebuglog();

  int exitCode() const { return exitCode_; }
  void setExitCode(int code) { exitCode_ = code; }
  const std::string& logFile() const { return logFile_; }
  void setLogFile(std::string path) { logFile_ = std::move(path); }
  const std::string& mappedVersion() const { return mappedVersion_; }
  int currentView() const { return currentView_; }
  bool isWaitWindowOpen() const { return isWaitWindowOpen_; }
  bool webSupport() const { return m_webSupport; }
  ZovaImpl* implementation() const { return implementation_.get(); }
  ZovaDelegation* zovaDelegation() const { return zovaDelegation_.get(); }

  // How many progress reads may be under way at once, however fast the timer ticks.
  static constexpr int kMaxProgressReadsInFlight = 1;

 private:
  struct ProgressReads;

  // Driver events.
  void onDeviceChanged();
  void onUiShouldUpdate() { updateUI(); }
  void onRetryGetDeviceVersion() {}
  void onRetryGetDeviceVersionWithTimeOut();
  void onShouldStopMiracastTimer();
  void onRefreshCurrentView();

  // Timer handlers.
  void onTimerFire(const std::string& identifier);
  void onStopMirrorcastVersionQueryTimerFire();

  void initializeApplicationControllers();
  void initializeTasks();
  void setUpInfoView();
  void setUpNoticeView();
  void setUpButtonView();
  void setUpLogoView();
  void setUpProgressBarView();
  void setUpAlertWindow();
  void setUpWaitWindow();
  void setUpInfoAlertWindow();
  void setUpReleaseNotesAlertWindow();
  void setUpEulaAlertWindow();
  void closeWaitWindow();
  void showUpdateOptionView(bool show);
  void switchProgressViewContainer(int content);
  void setDefaultButtonsStyle();
  // The two-button row of a choice to confirm: Confirm where "Update later" was, Cancel where
  // "Update now" was; the tags say which choice the clicks answer.
  void showConfirmCancelRow(int confirmTag, int cancelTag);
  void selectUpdateLaterChoice(int tag);
  void startUpdate();
  void applyProgress(int current, int total);

  // Text operations: each replaces the whole content of the view.
  void setText(const std::string& text, ZovaColor color, ZovaOutlet textView);
  void appendHyperlink(const std::string& link, const std::string& text, ZovaOutlet textView);
  void appendHyperlink(const std::string& link, const std::string& text, ZovaColor color,
                       ZovaOutlet textView);
  static bool doesStringContainString(const std::string& text, const std::string& part);
  void setTargetText(const std::string& text);
  void appendWordToTarget(const std::string& key);
  void showRowAfterDelay(bool alsoUpdateNow);
  // What the device line says without a camera: the camera another updater holds, if any.
  static std::string deviceNotFoundText();

  // Where the debug-log upload stands in this run.
  enum class DebuglogUpload { kNotAsked, kAsking, kDeclined, kSending, kDone };
  using UploadLines = std::vector<std::pair<analytic::UploadLogLevel, std::string>>;
  // True while the close has to wait for the question or the upload (asking when due).
  bool holdCloseForDebuglog();
  std::string debuglogQuestionText(const analytic::AwsSettings& settings) const;
  void onDebuglogAnswer(bool yes);
  void onDebuglogSent(const UploadLines& lines);
  // The inputs of the upload, read on the GUI thread.
  analytic::DebugLogRequest makeDebuglogRequest(analytic::AwsSettings settings);
  analytic::UploadLog uploadLog();

  void Log(util::LogLevel level, const std::string& text);
  // Runs `work` on this controller later, unless it has gone by then.
  std::function<void()> Guarded(std::function<void(ZovaWindowController&)> work);

  IZovaView& view_;
  ZovaWindowServices services_;
  app::ControllerFactory createController_;

  int currentView_ = 0;
  std::unique_ptr<ZovaImpl> implementation_;
  std::shared_ptr<ZovaDelegation> zovaDelegation_;
  ZovaImplementationDelegate delegateCallbacks_;
  std::map<std::string, std::unique_ptr<IZovaTimer>> timers_;
  std::optional<DictionaryOfDictionaries> versionMap_;
  std::string mappedVersion_;
  int exitCode_ = 23;
  std::string logFile_;
  bool isWaitWindowOpen_ = false;
  bool m_webSupport = false;

  // What the view shows where the page flow reads it back.
  std::string targetText_;
  std::string currentVersionText_;
  int updateLaterChoice_ = 16;

  // Task id -> version of the camera's parts and of the images, as the last update run started
  // (the camera reports the new versions once it is through).
  struct VersionMaps {
    StringDictionary device;
    StringDictionary image;
  };
  VersionMaps currentVersionMaps() const;
  std::optional<VersionMaps> runStartVersions_;
  DebuglogUpload debuglogUpload_ = DebuglogUpload::kNotAsked;
  // The settings the question named; the upload goes where the user was told.
  std::optional<analytic::AwsSettings> uploadSettings_;

  std::shared_ptr<ProgressReads> progressReads_;
  std::shared_ptr<ZovaWindowController*> alive_;
};

}  // namespace zentrova::fwupdate::gui
