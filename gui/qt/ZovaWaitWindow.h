#pragma once
// The small window shown over the darkened main window while the camera is queried: a line of
// text and a white spinner. It follows the main window when that moves or is resized.
#include <QMetaObject>
#include <QRect>
#include <QWidget>

class QLabel;

namespace zentrova::fwupdate::gui::qt {

class ZovaSpinner;
class ZovaWindow;

class ZovaWaitWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kWidthShare = 0.93;
  static constexpr int kHeight = 100;

  // A child of `mainWindow`, so that it stays above it.
  explicit ZovaWaitWindow(ZovaWindow* mainWindow);
  ~ZovaWaitWindow() override;

  // 0.93 of the main window's width, 100 points high, centred on it.
  static QRect WaitWindowFrame(const QRect& mainFrame);

  QLabel* waitDeviceQueryTextField() const { return textField_; }
  ZovaSpinner* queryProgressIndicator() const { return spinner_; }

  // Darkens the main window and shows the wait window over it with the spinner turning.
  // Nothing when already open.
  void openWaitWindow();
  // Takes it away, stops the spinner and enables the main window again.
  void closeWaitWindow();
  bool isOpen() const { return open_; }
  void positionWaitWindow();

 private:
  ZovaWindow* mainWindow_;
  QLabel* textField_;
  ZovaSpinner* spinner_;
  bool open_ = false;
  QMetaObject::Connection followMove_;
  QMetaObject::Connection followResize_;
};

}  // namespace zentrova::fwupdate::gui::qt
