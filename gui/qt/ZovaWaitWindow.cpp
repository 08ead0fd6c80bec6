#include "gui/qt/ZovaWaitWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "gui/qt/ZovaAccessibility.h"
#include "gui/qt/ZovaBackgroundView.h"
#include "gui/qt/ZovaFonts.h"
#include "gui/qt/ZovaPalette.h"
#include "gui/qt/ZovaSpinner.h"
#include "gui/qt/ZovaWindow.h"

namespace zentrova::fwupdate::gui::qt {

ZovaWaitWindow::ZovaWaitWindow(ZovaWindow* mainWindow)
    : QWidget(mainWindow, Qt::Dialog | Qt::FramelessWindowHint), mainWindow_(mainWindow) {
  NameOutlet(this, QStringLiteral("waitWindow"), tr("Please wait"));

  auto* border = NameOutlet(new ZovaBackgroundView(this), QStringLiteral("waitWindowBorderView"));
  border->setBackgroundColor(kDefaultSecondButtonColor);
  auto* background =
      NameOutlet(new ZovaBackgroundView(border), QStringLiteral("waitWindowBackgroundView"));
  background->setBackgroundColor(kDefaultWindowColor);

  textField_ = NameOutlet(new QLabel(background), QStringLiteral("waitDeviceQueryTextField"));
  textField_->setFont(FontNamed(kDefaultFWFont, 13));
  QPalette colours = textField_->palette();
  colours.setColor(QPalette::WindowText, kDefaultTitleTextColor);
  textField_->setPalette(colours);
  spinner_ = NameOutlet(new ZovaSpinner(background), QStringLiteral("queryProgressIndicator"));
  spinner_->setFixedSize(32, 32);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(border);
  auto* frame = new QVBoxLayout(border);
  // The one-pixel margin leaves the border view's colour visible as a thin outline around the
  // background view.
  frame->setContentsMargins(1, 1, 1, 1);
  frame->addWidget(background);
  auto* row = new QHBoxLayout(background);
  row->setContentsMargins(24, 0, 24, 0);
  row->setSpacing(16);
  row->addWidget(spinner_);
  row->addWidget(textField_, 1);
}

ZovaWaitWindow::~ZovaWaitWindow() {
  disconnect(followMove_);
  disconnect(followResize_);
}

// A main frame of 540 by 444 at (0, 0) gives a width of 502.2, x = 18.9 and y = 172, rounded to
// 502 by 100 at (19, 172).
QRect ZovaWaitWindow::WaitWindowFrame(const QRect& mainFrame) {
  const double width = kWidthShare * mainFrame.width();
  const QRectF frame(mainFrame.x() + (mainFrame.width() - width) / 2.0,
                     mainFrame.y() + (mainFrame.height() - kHeight) / 2.0, width, kHeight);
  return frame.toRect();
}

void ZovaWaitWindow::openWaitWindow() {
  if (open_) return;
  spinner_->setDisplayedWhenStopped(true);
  spinner_->show();
  open_ = true;
  positionWaitWindow();
  followMove_ = connect(mainWindow_, &ZovaWindow::moved, this, &ZovaWaitWindow::positionWaitWindow);
  followResize_ =
      connect(mainWindow_, &ZovaWindow::resized, this, &ZovaWaitWindow::positionWaitWindow);
  spinner_->startAnimation();
  mainWindow_->disableWindowView();
  show();
  raise();
  activateWindow();
}

void ZovaWaitWindow::closeWaitWindow() {
  if (!open_) return;
  hide();
  open_ = false;
  // Otherwise the hidden window would go on following, and the next opening would overwrite the
  // only handles to these connections.
  disconnect(followMove_);
  disconnect(followResize_);
  spinner_->stopAnimation();
  mainWindow_->enableWindowView();
}

// geometry() leaves out the window manager's frame, so centring ignores the title bar.
void ZovaWaitWindow::positionWaitWindow() { setGeometry(WaitWindowFrame(mainWindow_->geometry())); }

}  // namespace zentrova::fwupdate::gui::qt
