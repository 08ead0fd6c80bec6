#include "gui/qt/WindowLifecycle.h"

#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "app/InterruptGuard.h"
#include "app/UsbHostChoice.h"
#include "gui/ZovaGenUtil.h"
#include "gui/ZovaImpl.h"
#include "gui/ZovaWindowController.h"
#include "gui/qt/ZovaMainQueue.h"
#include "gui/qt/ZovaQtTimerService.h"
#include "gui/qt/ZovaQtView.h"
#include "gui/qt/ZovaResponsivenessProbe.h"
#include "gui/qt/ZovaThreadPoolQueue.h"
#include "gui/qt/ZovaWindow.h"
#include "platform/Dispatcher.h"

namespace zentrova::fwupdate::gui::qt {

namespace {
constexpr std::chrono::milliseconds kSignalWatchPeriod{200};
// How often the held exit looks whether the run has ended (the GUI thread has nothing else to
// do by then).
constexpr std::chrono::milliseconds kRunEndPoll{20};

// The window of the process while it lives, and its GUI thread: the only exit it holds.
std::atomic<WindowLifecycle*> exitHolder{nullptr};
std::atomic<std::thread::id> guiThread{};

void HoldExitForTheRun() {
  WindowLifecycle* lifecycle = exitHolder.load();
  if (lifecycle == nullptr || std::this_thread::get_id() != guiThread.load()) return;
  lifecycle->EndAfterLostDisplay();
}

}  // namespace

WindowLifecycle::WindowLifecycle(app::InterruptGuard* interrupts)
    : interrupts_(interrupts),
      mainQueue_(std::make_shared<ZovaMainQueue>()),
      timers_(std::make_shared<ZovaQtTimerService>()),
      background_(std::make_shared<ZovaThreadPoolQueue>()) {
  // Whatever is posted to this thread's dispatcher runs in Qt's event loop.
  platform::SetCurrentDispatcher(mainQueue_);
}

WindowLifecycle::~WindowLifecycle() {
  exitHolder = nullptr;
  signalWatch_.reset();
  probe_.reset();
  if (view_) view_->setController(nullptr);
  controller_.reset();
  view_.reset();
  // Reads still under way finish before the controller they read goes (see the controller).
  background_.reset();
  platform::SetCurrentDispatcher(nullptr);
}

void WindowLifecycle::Launch() {
  view_ = std::make_unique<ZovaQtView>();
  ZovaWindowServices services{mainQueue_, timers_, background_};
  services.runGuards = true;
  services.interrupts = interrupts_;
  controller_ = std::make_unique<ZovaWindowController>(*view_, std::move(services));
  view_->setController(controller_.get());
  controller_->Start();
  if (ZovaResponsivenessProbe::Wanted()) {
    probe_ = std::make_unique<ZovaResponsivenessProbe>(*controller_);
  }
  if (interrupts_ != nullptr) {
    signalWatch_ = std::make_unique<QTimer>();
    signalWatch_->setInterval(kSignalWatchPeriod);
    QObject::connect(signalWatch_.get(), &QTimer::timeout, [this] { EndAfterHeldBackSignal(); });
    signalWatch_->start();
  }
  // Qt answers a lost display with exit(1) on this thread. Registered now, once everything the
  // run uses exists, the handler runs before the destructors of those globals.
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(HoldExitForTheRun); });
  guiThread = std::this_thread::get_id();
  exitHolder = this;
  ZovaWindow& window = view_->window();
  window.show();
  window.raise();
  window.activateWindow();
}

void WindowLifecycle::EndAfterHeldBackSignal() {
  if (!interrupts_->StopRequested() || !controller_) return;
  // The run ends with the task that was writing; the window first shows how it ended, then the
  // application ends as the signal asked.
  if (controller_->currentView() == kUpdateInProgressPage || !controller_->shouldCloseWindow()) {
    return;
  }
  signalWatch_->stop();
  controller_->doTerminateApp();
}

void WindowLifecycle::EndAfterLostDisplay() {
  ZovaImpl* driver = controller_ ? controller_->implementation() : nullptr;
  IUpdateController* run = driver != nullptr ? driver->controller() : nullptr;
  int code = 1;
  if (run != nullptr && !run->IsIdle()) {
    if (interrupts_ != nullptr) interrupts_->RequestStop(kDisplayLost);
    bool ok = false;
    while (!run->GetUpdateResult(ok)) std::this_thread::sleep_for(kRunEndPoll);
    code = ok ? 0 : 1;
  } else if (controller_ && (controller_->currentView() == kUpdateCompletedPage ||
                             controller_->currentView() == kUpdateFailedPage)) {
    code = controller_->exitCode();
  }
  if (const std::optional<std::string> text = ZovaGenUtil::GenerateExitCodeString(code)) {
    std::cout << *text << std::endl;
  }
  // Kept as a signal keeps it; the host itself stays, for reads that may still be under way.
  app::SaveUsbRecording();
  std::fflush(nullptr);
  // The worker may still be unwinding: no destructor of ours runs under it.
  std::_Exit(code);
}

bool WindowLifecycle::MayQuit() { return !controller_ || controller_->MayQuit(); }

std::optional<std::string> WindowLifecycle::ExitCodeText() const {
  if (!controller_) return std::nullopt;
  return controller_->ExitCodeText();
}

}  // namespace zentrova::fwupdate::gui::qt
