#pragma once
// The window's alerts (version information, release notes, the licence to agree to) and its
// wait window, and what a click on a link of the note or the version line opens.
#include <functional>
#include <optional>
#include <string>

#include "core/ILogger.h"
#include "gui/IZovaView.h"

namespace zentrova::fwupdate::gui {

class ZovaAlertWindows {
 public:
  using Log = std::function<void(util::LogLevel, const std::string&)>;

  // `versionInfo` is the text of the version-information alert (nothing without a driver);
  // `log` takes why a text of the bundle is not shown.
  ZovaAlertWindows(IZovaView& view, std::function<std::optional<std::string>()> versionInfo,
                   Log log)
      : view_(view), versionInfo_(std::move(versionInfo)), log_(std::move(log)) {}
  ZovaAlertWindows(const ZovaAlertWindows&) = delete;
  ZovaAlertWindows& operator=(const ZovaAlertWindows&) = delete;

  // 1 version information, 2 release notes, 3 licence; nothing for another kind.
  void openAlertWindow(int kind);
  void closeAlertWindow();
  void openWaitWindow();
  void closeWaitWindow();
  void positionWaitWindow();
  bool isWaitWindowOpen() const { return isWaitWindowOpen_; }
  // Start-up: no wait window is open.
  void forgetWaitWindow() { isWaitWindowOpen_ = false; }
  // Opens what the link names; nothing while the wait window is up. Always handled.
  bool textViewClickedOnLink(const std::string& link);

 private:
  void setUpInfoAlertWindow();
  void setUpReleaseNotesAlertWindow();
  void setUpEulaAlertWindow();
  // Replaces the alert's text.
  void setText(const std::string& text);

  IZovaView& view_;
  std::function<std::optional<std::string>()> versionInfo_;
  Log log_;
  bool isWaitWindowOpen_ = false;
};

}  // namespace zentrova::fwupdate::gui
