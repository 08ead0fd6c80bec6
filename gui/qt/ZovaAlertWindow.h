#pragma once
// The window's modal alert: a bordered text panel (version information, release notes or the
// licence) with one or two buttons, laid over the darkened main window.
#include <QDialog>
#include <QRect>
#include <QString>

class QTextBrowser;

namespace zentrova::fwupdate::gui::qt {

class ZovaBackgroundView;
class ZovaButton;
class ZovaWindow;

class ZovaAlertWindow : public QDialog {
  Q_OBJECT

 public:
  static constexpr double kWidthShare = 0.93;
  static constexpr double kHeightShare = 0.59;

  // A child of `mainWindow`, so that it stays above it.
  explicit ZovaAlertWindow(ZovaWindow* mainWindow);

  // 0.93 of the main window's width, 0.59 of its height, centred on it.
  static QRect AlertFrame(const QRect& mainFrame);

  QTextBrowser* alertTextView() const { return textView_; }
  ZovaButton* alertCancelButton() const { return cancelButton_; }
  ZovaButton* alertOkButton() const { return okButton_; }

  // Darkens the main window, takes its place over it and runs until stopModal; the main window
  // is enabled again when it returns. Returns the code given to stopModal.
  int runModal();
  // Ends runModal with `code` and takes the alert away.
  void stopModal(int code);
  bool isRunningModal() const { return running_; }

 signals:
  // A link in the alert text was clicked (links are never followed by the alert itself).
  void linkClicked(const QString& link);

 public slots:
  // Escape and the window manager's close do not end the alert: only its buttons do, through
  // the window controller, which has to show its button row again.
  void reject() override {}

 private:
  ZovaWindow* mainWindow_;
  QTextBrowser* textView_;
  ZovaButton* cancelButton_;
  ZovaButton* okButton_;
  bool running_ = false;
};

}  // namespace zentrova::fwupdate::gui::qt
