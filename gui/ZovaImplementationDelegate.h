#pragma once
// What the window may answer to the GUI driver's events: nine callbacks, each optional (an empty
// one is not called).
#include <functional>
#include <string>

namespace zentrova::fwupdate::gui {

struct ZovaImplementationDelegate {
  std::function<void()> onDeviceAdded;
  std::function<void()> onDeviceRemoved;
  std::function<void()> onUiShouldUpdate;
  std::function<void(bool display)> onWaitDialogShouldDisplay;
  std::function<void()> onRetryGetDeviceVersion;
  std::function<void()> onRetryGetDeviceVersionWithTimeOut;
  std::function<void(const std::string& error)> onUpdateFailedWithError;
  std::function<void()> onShouldStopMiracastTimer;
  std::function<void()> onRefreshCurrentView;
};

}  // namespace zentrova::fwupdate::gui
