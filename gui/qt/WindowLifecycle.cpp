#include "gui/qt/WindowLifecycle.h"

#include <QTimer>

#include "app/InterruptGuard.h"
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

bool WindowLifecycle::MayQuit() {
  return !controller_ || controller_->MayQuit();
}

std::optional<std::string> WindowLifecycle::ExitCodeText() const {
  if (!controller_) return std::nullopt;
  return controller_->ExitCodeText();
}

}  // namespace zentrova::fwupdate::gui::qt
