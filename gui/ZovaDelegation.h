#pragma once
// Carries the GUI driver's events to the window's delegate: three of them through the GUI
// thread's queue, the others at once on the caller's thread.
#include <memory>
#include <string>

#include "gui/ZovaImplementationDelegate.h"

namespace zentrova::platform {
class IDispatcher;
}

namespace zentrova::fwupdate::gui {

class ZovaDelegation : public std::enable_shared_from_this<ZovaDelegation> {
 public:
  // `mainQueue` runs the posted events on the GUI thread.
  static std::shared_ptr<ZovaDelegation> Create(std::shared_ptr<platform::IDispatcher> mainQueue);
  ZovaDelegation(const ZovaDelegation&) = delete;
  ZovaDelegation& operator=(const ZovaDelegation&) = delete;

  // Not owned: the delegate clears itself here before it goes.
  void setDelegate(const ZovaImplementationDelegate* delegate) { delegate_ = delegate; }
  const ZovaImplementationDelegate* delegate() const { return delegate_; }

  void delegateOnDeviceAddedEvent();
  void delegateOnDeviceRemovedEvent();
  // Posted; the delegate is read when the posted work runs.
  void delegateOnUiShouldUpdateEvent();
  void delegateOnWaitDialogShouldDisplayEvent(bool display);
  // Posted.
  void delegateOnRetryGetDeviceVersionEvent();
  // Posted.
  void delegateOnRetryGetDeviceVersionWithTimeOutEvent();
  // A null text reaches the delegate as an empty one.
  void delegateOnUpdateFailedWithError(const char* error);
  void delegateOnShouldStopMiracastTimer();
  void delegateOnRefreshCurrentView();

 private:
  explicit ZovaDelegation(std::shared_ptr<platform::IDispatcher> mainQueue);
  void Post(std::function<void()> ZovaImplementationDelegate::*callback);

  std::shared_ptr<platform::IDispatcher> mainQueue_;
  const ZovaImplementationDelegate* delegate_ = nullptr;
};

}  // namespace zentrova::fwupdate::gui
