#pragma once
// The window as the page flow sees it: named properties of the outlets, and the few things only
// the toolkit can do (windows, animation, the browser). The Qt layer implements it.
#include <functional>
#include <string>

#include "gui/ZovaColor.h"
#include "gui/ZovaOutlet.h"

namespace zentrova::fwupdate::gui {

// The whole content of a text view: `text` in `color`, followed directly by `link` when it is
// not empty. The link's value is its own text; it is drawn in kDefaultHyperlinkColor with the
// pointing-hand cursor, and a click on it goes to ZovaWindowController::textViewClickedOnLink.
struct ZovaStyledText {
  std::string text;
  ZovaColor color = ZovaColor::kDefaultTitleTextColor;
  std::string link;
};

class IZovaView {
 public:
  virtual ~IZovaView() = default;

  // Any outlet.
  virtual void SetHidden(ZovaOutlet outlet, bool hidden) = 0;
  virtual void SetEnabled(ZovaOutlet outlet, bool enabled) = 0;

  // Buttons. A click passes the button's tag back: the row and alert buttons to
  // handleButtonActions, the three update-later choices to handleUpdateLaterButtonClicked.
  virtual void SetTitle(ZovaOutlet button, const std::string& title) = 0;
  virtual void SetTag(ZovaOutlet button, int tag) = 0;
  // ZovaButton styles 1, 2 and 3.
  virtual void SetButtonStyle(ZovaOutlet button, int style) = 0;
  // The on state of a choice of the radio group.
  virtual void SetState(ZovaOutlet button, bool on) = 0;

  // Text fields (captions, device name, target version).
  virtual void SetText(ZovaOutlet field, const std::string& text) = 0;
  virtual void SetTextColor(ZovaOutlet field, ZovaColor color) = 0;
  // Text views (note, current version, alert text): replaces the whole content.
  virtual void SetStyledText(ZovaOutlet textView, const ZovaStyledText& text) = 0;

  // Progress bars: value in 0..100, bar colour.
  virtual void SetProgressValue(ZovaOutlet bar, double value) = 0;
  virtual void SetProgressColor(ZovaOutlet bar, ZovaColor color) = 0;

  // An image view shows the image file at `path`.
  virtual void SetImage(ZovaOutlet imageView, const std::string& path) = 0;
  // Puts noticeView or progressBarView, pinned to all four edges, as the only content of
  // progressViewContainer (the page flow shows the container itself).
  virtual void SetProgressContainerContent(ZovaOutlet content) = 0;

  // The main window: darkened and disabled while an alert or the wait window is up.
  virtual void SetWindowDarkened(bool darkened) = 0;
  // The alert window, filled through its outlets: 0.93 x 0.59 of the main window, centred,
  // attached above it and modal. May run a modal loop that ends with CloseAlertWindow.
  virtual void OpenAlertWindow() = 0;
  virtual void CloseAlertWindow() = 0;
  // The wait window: positioned, attached above the main window, spinner running, key and
  // front.
  virtual void OpenWaitWindow() = 0;
  virtual void CloseWaitWindow() = 0;
  // 0.93 of the main window's width, 100 points high, centred on the main window.
  virtual void PositionWaitWindow() = 0;
  // The refusal to close: the window shakes for 0.5 s.
  virtual void ShakeWindow() = 0;
  // Ends the application's event loop; the close rule has already allowed it.
  virtual void TerminateApplication() = 0;
  // Opens an http(s) address in the desktop's default browser.
  virtual void OpenUrl(const std::string& url) = 0;
  // A question with the two answers Yes and No over the main window, modal, No the default
  // (Return on an untouched box, Escape and closing the box all answer No). `title` and `text`
  // are plain text (no markup); `text` may hold line breaks. `answer` runs exactly once, on the
  // GUI thread, with true only for Yes: before AskYesNo returns (a blocking box) or later.
  virtual void AskYesNo(const std::string& title, const std::string& text,
                        std::function<void(bool yes)> answer) = 0;
};

}  // namespace zentrova::fwupdate::gui
