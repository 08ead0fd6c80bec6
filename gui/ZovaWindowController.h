#pragma once
// The main window's page flow: its pages, button actions, exit code and close rule, over an
// abstract view that a thin toolkit layer draws. The device line, the alerts and the wait
// window, the progress poll, the debug-log upload and the timers are parts of their own that
// it drives.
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
#include "gui/ZovaAlertWindows.h"
#include "gui/ZovaDeviceLine.h"
#include "gui/ZovaImplementationDelegate.h"
#include "gui/ZovaMiracastTimers.h"
#include "gui/ZovaProgressPoller.h"
#include "gui/ZovaTimerRegistry.h"
#include "gui/ZovaUploadFlow.h"
#include "gui/ZovaWindowCodes.h"
#include "gui/ZovaWindowText.h"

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
  void gotoView(ZovaPage page);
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

  int exitCode() const { return Code(exitCode_); }
  void setExitCode(int code) { exitCode_ = static_cast<ZovaExitCode>(code); }
  const std::string& logFile() const { return logFile_; }
  void setLogFile(std::string path) { logFile_ = std::move(path); }
  const std::string& mappedVersion() const { return deviceLine_.mappedVersion(); }
  ZovaPage currentView() const { return currentView_; }
  bool isWaitWindowOpen() const { return alerts_.isWaitWindowOpen(); }
  bool webSupport() const { return m_webSupport; }
  ZovaImpl* implementation() const { return implementation_.get(); }
  ZovaDelegation* zovaDelegation() const { return zovaDelegation_.get(); }

  // How many progress reads may be under way at once, however fast the timer ticks.
  static constexpr int kMaxProgressReadsInFlight = ZovaProgressPoller::kMaxReadsInFlight;

 private:
  // Driver events.
  void onDeviceChanged();
  void onUiShouldUpdate() { updateUI(); }
  void onRetryGetDeviceVersion() {}
  void onRetryGetDeviceVersionWithTimeOut();
  void onShouldStopMiracastTimer();
  void onRefreshCurrentView();

  // Timer handlers.
  void onTimerFire(const std::string& identifier);

  void initializeApplicationControllers();
  void initializeTasks();
  void setUpInfoView();
  void setUpNoticeView();
  void setUpButtonView();
  void setUpLogoView();
  void setUpProgressBarView();
  void setUpAlertWindow();
  void setUpWaitWindow();
  void closeWaitWindow();
  void showUpdateOptionView(bool show);
  void switchProgressViewContainer(int content);
  void setDefaultButtonsStyle();
  // The two-button row of a choice to confirm: Confirm where "Update later" was, Cancel where
  // "Update now" was; the tags say which choice the clicks answer.
  void showConfirmCancelRow(ZovaAction confirm, ZovaAction cancel);
  void selectUpdateLaterChoice(int tag);
  void startUpdate();
  void applyProgress(int current, int total);

  void showRowAfterDelay(bool alsoUpdateNow);
  // Only the log of a run that reached the camera is worth sending.
  bool afterUpdateRun() const;
  // The run for the debug-log upload; fills an unset mappedVersion with "Unknown".
  analytic::DebugLogRequest runRecord();

  void Log(util::LogLevel level, const std::string& text);
  // Runs `work` on this controller later, unless it has gone by then.
  std::function<void()> Guarded(std::function<void(ZovaWindowController&)> work);

  IZovaView& view_;
  ZovaWindowServices services_;
  app::ControllerFactory createController_;

  ZovaPage currentView_{};
  std::unique_ptr<ZovaImpl> implementation_;
  std::shared_ptr<ZovaDelegation> zovaDelegation_;
  ZovaImplementationDelegate delegateCallbacks_;
  ZovaExitCode exitCode_ = ZovaExitCode::kLaterOneWeek;
  std::string logFile_;
  bool m_webSupport = false;
  int updateLaterChoice_ = Tag(ZovaAction::kLaterOneWeek);

  // The target and current-version lines as the page flow reads them back.
  ZovaWindowText text_;
  ZovaDeviceLine deviceLine_;
  ZovaAlertWindows alerts_;
  // The versions as the last update run started (the camera reports the new versions once it
  // is through).
  std::optional<ZovaVersionMaps> runStartVersions_;
  ZovaTimerRegistry timers_;
  ZovaMiracastTimers miracastTimers_;
  ZovaProgressPoller progress_;
  ZovaUploadFlow upload_;
  std::shared_ptr<ZovaWindowController*> alive_;
};

}  // namespace zentrova::fwupdate::gui
