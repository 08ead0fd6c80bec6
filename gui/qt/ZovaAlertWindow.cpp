/*
 * Builds a frameless dialog out of nested colour panels and runs it as a blocking modal session
 * over the main window. The constructor makes the widgets first and lays them out afterwards; a
 * clicked link leaves as a signal. The buttons get no handlers here, so a caller connects them and
 * fills the text through the accessors. runModal then blocks in a nested event loop until
 * something run from that loop calls stopModal.
 */
#include "gui/qt/ZovaAlertWindow.h"

#include <QHBoxLayout>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "gui/qt/ZovaAccessibility.h"
#include "gui/qt/ZovaBackgroundView.h"
#include "gui/qt/ZovaButton.h"
#include "gui/qt/ZovaFonts.h"
#include "gui/qt/ZovaPalette.h"
#include "gui/qt/ZovaWindow.h"

namespace zentrova::fwupdate::gui::qt {

namespace {

ZovaBackgroundView* Panel(QWidget* parent, const QString& outlet, const QColor& colour) {
  auto* panel = NameOutlet(new ZovaBackgroundView(parent), outlet);
  panel->setBackgroundColor(colour);
  return panel;
}

// A one-point frame: `outer` shows around everything put into the returned layout.
QVBoxLayout* Inside(QWidget* outer) {
  auto* layout = new QVBoxLayout(outer);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  return layout;
}

}  // namespace

ZovaAlertWindow::ZovaAlertWindow(ZovaWindow* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::FramelessWindowHint), mainWindow_(mainWindow) {
  NameOutlet(this, QStringLiteral("alertWindow"), tr("Alert"));
  setModal(true);
  setWindowModality(Qt::ApplicationModal);

  // The panels nest as border, background, text border and scroll view, each the Qt parent of the
  // next, so deleting the dialog deletes them all.
  auto* border = Panel(this, QStringLiteral("alertBorderView"), kDefaultSecondButtonColor);
  auto* background = Panel(border, QStringLiteral("alertBackgroundView"), kDefaultWindowColor);
  auto* textBorder =
      Panel(background, QStringLiteral("alertTextViewBorderView"), kDefaultSecondButtonColor);
  // The text browser scrolls by itself; the scroll view outlet is the panel that holds it, in
  // the window colour inside the one-point border.
  auto* scrollView = Panel(textBorder, QStringLiteral("alertScrollView"), kDefaultWindowColor);

  textView_ =
      NameOutlet(new QTextBrowser(scrollView), QStringLiteral("alertTextView"), tr("Alert text"));
  textView_->setReadOnly(true);
  // With link opening off the browser stays on its text, yet it still emits anchorClicked, which
  // the connection below passes on.
  textView_->setOpenLinks(false);
  textView_->setFrameShape(QFrame::NoFrame);
  textView_->setFont(LightTextFont());
  QPalette colours = textView_->palette();
  // The transparent base and the viewport's disabled auto-fill let the scroll view panel's colour
  // show behind the text.
  colours.setColor(QPalette::Base, Qt::transparent);
  colours.setColor(QPalette::Text, kDefaultTitleTextColor);
  colours.setColor(QPalette::Link, kDefaultHyperlinkColor);
  textView_->setPalette(colours);
  textView_->viewport()->setAutoFillBackground(false);
  textView_->viewport()->setCursor(Qt::ArrowCursor);
  connect(textView_, &QTextBrowser::anchorClicked, this,
          [this](const QUrl& link) { emit linkClicked(link.toString()); });
  connect(
      textView_, qOverload<const QUrl&>(&QTextBrowser::highlighted), this,
      [this](const QUrl& link) {
        // highlighted brings an empty URL when the pointer leaves a link, which restores the
        // arrow.
        textView_->viewport()->setCursor(link.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
      });

  cancelButton_ = NameOutlet(new ZovaButton(background), QStringLiteral("alertCancelButton"));
  cancelButton_->setZovaButtonStyle(1);
  okButton_ = NameOutlet(new ZovaButton(background), QStringLiteral("alertOkButton"));
  okButton_->setZovaButtonStyle(3);
  for (ZovaButton* button : {cancelButton_, okButton_}) button->setMinimumSize(110, 30);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  Inside(border)->addWidget(background);
  Inside(textBorder)->addWidget(scrollView);
  auto* scrollLayout = new QVBoxLayout(scrollView);
  scrollLayout->setContentsMargins(6, 6, 6, 6);
  scrollLayout->addWidget(textView_);
  outer->addWidget(border);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(cancelButton_);
  buttons->addWidget(okButton_);
  auto* content = new QVBoxLayout(background);
  content->setContentsMargins(14, 14, 14, 14);
  content->setSpacing(12);
  // Stretch 1 gives spare height to the text; the button row keeps its own.
  content->addWidget(textBorder, 1);
  content->addLayout(buttons);
}

QRect ZovaAlertWindow::AlertFrame(const QRect& mainFrame) {
  // A main frame of 540 x 444 at (0, 0) gives 502.2 x 261.96 at (18.9, 91.02), which toRect rounds
  // to 502 x 262 at (19, 91).
  const double width = kWidthShare * mainFrame.width();
  const double height = kHeightShare * mainFrame.height();
  const QRectF frame(mainFrame.x() + (mainFrame.width() - width) / 2.0,
                     mainFrame.y() + (mainFrame.height() - height) / 2.0, width, height);
  return frame.toRect();
}

int ZovaAlertWindow::runModal() {
  mainWindow_->disableWindowView();
  setGeometry(AlertFrame(mainWindow_->geometry()));
  // Set before exec, which returns only once the dialog ends; handlers run meanwhile see
  // isRunningModal as true.
  running_ = true;
  const int code = exec();
  running_ = false;
  mainWindow_->enableWindowView();
  return code;
}

// Goes through done because reject is overridden to do nothing; done hides the dialog and makes
// exec return the code.
void ZovaAlertWindow::stopModal(int code) { done(code); }

}  // namespace zentrova::fwupdate::gui::qt
