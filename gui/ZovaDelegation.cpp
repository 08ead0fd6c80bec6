/*
 * Forwards events to the callbacks of the current delegate; with no delegate or an unset callback
 * the event is dropped. Events without an argument go through Call, which picks the callback by
 * pointer to member, and the two that carry an argument make the same check in place. Post defers
 * that check to the main queue, so a delegate cleared in the meantime is not called.
 */
#include "gui/ZovaDelegation.h"

#include <utility>

#include "platform/Dispatcher.h"

namespace zentrova::fwupdate::gui {

namespace {

void Call(const ZovaImplementationDelegate* delegate,
          std::function<void()> ZovaImplementationDelegate::*callback) {
  if (delegate != nullptr && delegate->*callback) (delegate->*callback)();
}

}  // namespace

// The constructor is private, so make_shared cannot reach it. Ownership by a shared_ptr is
// required, because Post calls shared_from_this.
std::shared_ptr<ZovaDelegation> ZovaDelegation::Create(
    std::shared_ptr<platform::IDispatcher> mainQueue) {
  return std::shared_ptr<ZovaDelegation>(new ZovaDelegation(std::move(mainQueue)));
}

// The null test is evaluated before the move, so the parameter is still intact when it is read.
ZovaDelegation::ZovaDelegation(std::shared_ptr<platform::IDispatcher> mainQueue)
    : mainQueue_(mainQueue ? std::move(mainQueue) : platform::CurrentDispatcher()) {}

void ZovaDelegation::Post(std::function<void()> ZovaImplementationDelegate::*callback) {
  // The posted work keeps the bridge alive and asks for the delegate only when it runs.
  mainQueue_->Post([self = shared_from_this(), callback] { Call(self->delegate_, callback); });
}

void ZovaDelegation::delegateOnDeviceAddedEvent() {
  Call(delegate_, &ZovaImplementationDelegate::onDeviceAdded);
}

void ZovaDelegation::delegateOnDeviceRemovedEvent() {
  Call(delegate_, &ZovaImplementationDelegate::onDeviceRemoved);
}

void ZovaDelegation::delegateOnUiShouldUpdateEvent() {
  Post(&ZovaImplementationDelegate::onUiShouldUpdate);
}

void ZovaDelegation::delegateOnWaitDialogShouldDisplayEvent(bool display) {
  if (delegate_ != nullptr && delegate_->onWaitDialogShouldDisplay) {
    delegate_->onWaitDialogShouldDisplay(display);
  }
}

void ZovaDelegation::delegateOnRetryGetDeviceVersionEvent() {
  Post(&ZovaImplementationDelegate::onRetryGetDeviceVersion);
}

void ZovaDelegation::delegateOnRetryGetDeviceVersionWithTimeOutEvent() {
  Post(&ZovaImplementationDelegate::onRetryGetDeviceVersionWithTimeOut);
}

void ZovaDelegation::delegateOnUpdateFailedWithError(const char* error) {
  if (delegate_ != nullptr && delegate_->onUpdateFailedWithError) {
    // Building a std::string from a null pointer is undefined behaviour, hence the substitute.
    delegate_->onUpdateFailedWithError(error != nullptr ? std::string(error) : std::string());
  }
}

void ZovaDelegation::delegateOnShouldStopMiracastTimer() {
  Call(delegate_, &ZovaImplementationDelegate::onShouldStopMiracastTimer);
}

void ZovaDelegation::delegateOnRefreshCurrentView() {
  Call(delegate_, &ZovaImplementationDelegate::onRefreshCurrentView);
}

}  // namespace zentrova::fwupdate::gui
