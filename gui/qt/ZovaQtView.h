#pragma once
// The main window drawn with Qt: builds the page layout from the window's own controls, applies
// the properties the page flow sets, and passes clicks, link clicks, close requests, moves and
// resizes back to the window controller.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <cstddef>
#include <functional>
#include <map>

#include "gui/IZovaView.h"

class QButtonGroup;
class QLabel;
class QRadioButton;
class QTextBrowser;

namespace zentrova::fwupdate::gui {
class ZovaWindowController;
}

namespace zentrova::fwupdate::gui::qt {

class GradientProgressBar;
class ZovaAlertWindow;
class ZovaButton;
class ZovaEdgeConstraint;
class ZovaLogoView;
class ZovaWaitWindow;
class ZovaWindow;

class ZovaQtView : public IZovaView {
 public:
  ZovaQtView();
  ~ZovaQtView() override;
  ZovaQtView(const ZovaQtView&) = delete;
  ZovaQtView& operator=(const ZovaQtView&) = delete;

  // Where clicks and window events go; not owned. Until set they go nowhere and every close
  // request is granted.
  void setController(ZovaWindowController* controller) { controller_ = controller; }

  ZovaWindow& window() const { return *window_; }
  ZovaAlertWindow& alertWindow() const { return *alert_; }
  ZovaWaitWindow& waitWindow() const { return *wait_; }
  // The widget of an outlet (the alert and wait windows' outlets included).
  QWidget* widget(ZovaOutlet outlet) const;
  // What the page flow last gave a button as tag (0 for none).
  int tagOf(ZovaOutlet button) const;

  void SetHidden(ZovaOutlet outlet, bool hidden) override;
  void SetEnabled(ZovaOutlet outlet, bool enabled) override;
  void SetTitle(ZovaOutlet button, const std::string& title) override;
  void SetTag(ZovaOutlet button, int tag) override;
  void SetButtonStyle(ZovaOutlet button, int style) override;
  void SetState(ZovaOutlet button, bool on) override;
  void SetText(ZovaOutlet field, const std::string& text) override;
  void SetTextColor(ZovaOutlet field, ZovaColor color) override;
  void SetStyledText(ZovaOutlet textView, const ZovaStyledText& text) override;
  void SetProgressValue(ZovaOutlet bar, double value) override;
  void SetProgressColor(ZovaOutlet bar, ZovaColor color) override;
  void SetImage(ZovaOutlet imageView, const std::string& path) override;
  void SetProgressContainerContent(ZovaOutlet content) override;
  void SetWindowDarkened(bool darkened) override;
  void OpenAlertWindow() override;
  void CloseAlertWindow() override;
  void OpenWaitWindow() override;
  void CloseWaitWindow() override;
  void PositionWaitWindow() override;
  void ShakeWindow() override;
  void TerminateApplication() override;
  void OpenUrl(const std::string& url) override;
  // A blocking question box over the main window: `answer` runs before this returns.
  void AskYesNo(const std::string& title, const std::string& text,
                std::function<void(bool yes)> answer) override;

 private:
  static constexpr std::size_t kOutletCount =
      static_cast<std::size_t>(ZovaOutlet::queryProgressIndicator) + 1;

  template <typename Widget>
  Widget* Make(ZovaOutlet outlet, QWidget* parent, const QString& accessibleName = {});
  void Register(ZovaOutlet outlet, QWidget* widget, const QString& accessibleName = {});
  void BuildInformationArea(QWidget* parent);
  void BuildNoteArea(QWidget* parent);
  void BuildProgressArea(QWidget* parent);
  void BuildButtonRow(QWidget* parent);
  QTextBrowser* MakeTextView(ZovaOutlet outlet, QWidget* parent, const QString& accessibleName);
  ZovaButton* MakeRowButton(ZovaOutlet outlet, QWidget* parent);
  QRadioButton* MakeChoice(ZovaOutlet outlet, QWidget* parent);
  void OnLinkClicked(ZovaOutlet textView);
  void OnButtonClicked(ZovaOutlet button);

  ZovaWindowController* controller_ = nullptr;
  ZovaWindow* window_;
  ZovaAlertWindow* alert_;
  ZovaWaitWindow* wait_;
  std::array<QPointer<QWidget>, kOutletCount> outlets_{};
  std::map<ZovaOutlet, int> tags_;
  // The link of each text view, by outlet: a link's value is its own text.
  std::map<ZovaOutlet, QString> links_;
  QButtonGroup* choices_ = nullptr;
  QPointer<ZovaEdgeConstraint> contentWidth_;
  QPointer<ZovaEdgeConstraint> contentHeight_;
  bool darkened_ = false;
};

}  // namespace zentrova::fwupdate::gui::qt
