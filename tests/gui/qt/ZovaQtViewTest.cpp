// The Qt view of the window with the window controller over a scripted camera on the Qt
// services: every outlet is a widget named after it, what the page flow sets reaches the
// widgets, and clicks, link clicks, progress and close requests go through the controller.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "gui/ZovaWindowController.h"
#include "gui/qt/GradientProgressBar.h"
#include "gui/qt/ZovaAlertWindow.h"
#include "gui/qt/ZovaButton.h"
#include "gui/qt/ZovaMainQueue.h"
#include "gui/qt/ZovaPalette.h"
#include "gui/qt/ZovaQtTimerService.h"
#include "gui/qt/ZovaQtView.h"
#include "gui/qt/ZovaThreadPoolQueue.h"
#include "gui/qt/ZovaWindow.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/qt/OffscreenApplication.h"
#include "tests/gui/qt/QtWindowHarness.h"

namespace zentrova::fwupdate::gui::qt {
namespace {

using gui::testing::T;
using O = ZovaOutlet;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Gives an empty string when the widget has no accessible interface, so a name comparison fails
// with a readable message instead of dereferencing null.
QString AccessibleName(QWidget* widget) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
  return accessible ? accessible->text(QAccessible::Name) : QString();
}

// Every test starts from a fresh fixture whose window is already open on a camera that needs an
// update. The harness supplies view_, controller_ and script_; tests change what the camera
// reports through script_ and watch the result in the widgets.
class ZovaQtViewTest : public ::testing::Test, protected testing::QtWindowHarness {
 protected:
  ZovaQtViewTest() {
    AddCameraNeedingUpdate();
    // EXPECT rather than ASSERT, because the fatal form returns from the function and does not
    // compile in a constructor.
    EXPECT_TRUE(OpenWindow());
  }

  // Typed access to an outlet's widget. A wrong type is recorded as a failure naming the outlet,
  // and null is still returned, since ASSERT cannot be used in a function that returns a value.
  template <typename Widget>
  Widget* at(ZovaOutlet outlet) {
    auto* widget = qobject_cast<Widget*>(view_.widget(outlet));
    EXPECT_NE(widget, nullptr) << OutletName(outlet);
    return widget;
  }
  ZovaButton* button(ZovaOutlet outlet) { return at<ZovaButton>(outlet); }
  QString text(ZovaOutlet outlet) {
    // The label is tried with a plain cast first; going through at() for it would record a failure
    // for each outlet that is really a text browser.
    if (auto* label = qobject_cast<QLabel*>(view_.widget(outlet))) return label->text();
    return at<QTextBrowser>(outlet)->toPlainText();
  }
  // Visibility relative to the main window: a hidden parent in between counts as hidden, but
  // whether the window itself is on screen does not matter.
  bool shown(ZovaOutlet outlet) { return view_.widget(outlet)->isVisibleTo(&view_.window()); }
  // Darkening is read from parentage, not visibility: the window counts as dark while the
  // darkening view sits somewhere below the content view.
  bool darkened() {
    return view_.window().contentView()->isAncestorOf(view_.window().darkenView());
  }

  // Runs `whileOpen` inside the alert's modal loop; it has to close the alert.
  void WithAlert(const std::function<void()>& open, const std::function<void()>& whileOpen) {
    bool ran = false;
    // Queued before open() because open() blocks in the modal loop; the zero timer then fires
    // inside that loop. Capturing locals by reference works because open() returns after the alert
    // has closed.
    QTimer::singleShot(0, [&] {
      ran = true;
      EXPECT_TRUE(view_.alertWindow().isRunningModal());
      EXPECT_TRUE(darkened());
      whileOpen();
    });
    open();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(view_.alertWindow().isVisible());
    EXPECT_FALSE(darkened());
  }
  // Takes the user's route: the click opens an alert, and agreeing to it is what moves the
  // controller to the progress page.
  void StartUpdate() {
    WithAlert([&] { button(O::updateNowButton)->click(); },
              [&] {
                EXPECT_EQ(button(O::alertOkButton)->text(), Q(T("Agree")));
                button(O::alertOkButton)->click();
              });
    ASSERT_EQ(controller_->currentView(), kUpdateInProgressPage);
  }
  // Lets the progress timer, the background reads and their GUI-thread halves run until `done`;
  // the deadline is only there to end a test that would hang, however loaded the machine.
  void WaitFor(const std::function<bool()>& done) {
    EXPECT_TRUE(QTest::qWaitFor(done, kEventDeadlineMs));
  }
  static constexpr int kEventDeadlineMs = 60000;
};

TEST_F(ZovaQtViewTest, EveryOutletIsAWidgetNamedAfterIt) {
  // Relies on the outlets being numbered without gaps from 0, with queryProgressIndicator last. An
  // outlet added after that one would not be checked until this bound moves.
  for (int i = 0; i <= static_cast<int>(O::queryProgressIndicator); ++i) {
    const auto outlet = static_cast<ZovaOutlet>(i);
    QWidget* widget = view_.widget(outlet);
    ASSERT_NE(widget, nullptr) << OutletName(outlet);
    EXPECT_EQ(widget->objectName().toStdString(), OutletName(outlet));
  }
  EXPECT_EQ(view_.window().size(), ZovaWindow::kDefaultWindowSize);
}

TEST_F(ZovaQtViewTest, ControlsHaveAccessibleNamesAndTheBarsReportTheirValue) {
  const std::pair<ZovaOutlet, QString> named[] = {
      {O::neverUpdateButton, Q(T("Never"))},
      {O::updateLaterButton, Q(T("UpdateLater"))},
      {O::updateNowButton, Q(T("UpdateNow"))},
      {O::updateOneHourLaterButton, Q(T("UpdateLaterOneHour"))},
      {O::deviceNameTextField, "Zentrova Corso"},
      {O::currentOpProgressBar, "Current operation"},
      {O::totalProgressBar, "Total progress"},
      {O::zovaLogoImageView, "Zentrova logo"},
      {O::queryProgressIndicator, "Busy"},
      {O::updateNoteTextView, "Note"},
      {O::deviceCurrentVersionTextView, "Current version"},
      {O::alertTextView, "Alert text"},
  };
  for (const auto& [outlet, name] : named) {
    EXPECT_EQ(AccessibleName(view_.widget(outlet)), name) << OutletName(outlet);
  }
  // One value is read back in both accessible forms, the number 42 and the text "42%".
  view_.SetProgressValue(O::totalProgressBar, 42);
  QAccessibleInterface* bar =
      QAccessible::queryAccessibleInterface(view_.widget(O::totalProgressBar));
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(bar->valueInterface(), nullptr);
  EXPECT_EQ(bar->valueInterface()->currentValue().toDouble(), 42);
  EXPECT_EQ(bar->text(QAccessible::Value), "42%");
}

TEST_F(ZovaQtViewTest, TheStartPageShowsTheCameraAndOffersTheUpdate) {
  EXPECT_EQ(text(O::deviceNameTextField), "Zentrova Corso");
  EXPECT_EQ(text(O::deviceCurrentVersionTextView), Q("2.2" + T("Info")));
  EXPECT_EQ(text(O::deviceTargetVersionTextField), "2.3");
  EXPECT_EQ(text(O::updateNoteTextView), Q(T("IDS_UPDATE_RECOMMENDED") + T("ReleaseNotes")));
  for (ZovaOutlet row : {O::neverUpdateButton, O::updateLaterButton, O::updateNowButton}) {
    EXPECT_TRUE(shown(row) && button(row)->isEnabled()) << OutletName(row);
  }
  EXPECT_EQ(button(O::neverUpdateButton)->zovaButtonStyle(), 1);
  EXPECT_EQ(button(O::updateNowButton)->zovaButtonStyle(), 3);
  // The tag changes with the page while the button stays the same: 3 here, 8 once the update has
  // completed.
  EXPECT_EQ(button(O::updateNowButton)->tag(), 3);
  // The notice fills the progress container; the bars wait outside it.
  EXPECT_TRUE(shown(O::noticeView));
  EXPECT_FALSE(shown(O::progressBarView));
  // Geometry is in the parent's coordinates, so equality with the container's rect means the
  // notice starts at its top left corner and covers it fully.
  EXPECT_EQ(view_.widget(O::noticeView)->geometry(),
            view_.widget(O::progressViewContainer)->rect());
  EXPECT_TRUE(shown(O::updateNoteScrollView));
  EXPECT_FALSE(shown(O::updateOptionView));
  EXPECT_EQ(view_.window().windowTitle(), Q("CORSO CAMERA " + T("FirmwareUpdate")));
}

TEST_F(ZovaQtViewTest, RowButtonsAndChoicesReachTheController) {
  button(O::neverUpdateButton)->click();
  EXPECT_EQ(controller_->currentView(), kNeverUpdatePage);
  EXPECT_FALSE(shown(O::neverUpdateButton));
  // The update button doubles as Cancel on this page, which is why the next click on it leads back
  // to the start page.
  EXPECT_EQ(button(O::updateNowButton)->text(), Q(T("Cancel")));
  button(O::updateNowButton)->click();
  EXPECT_EQ(controller_->currentView(), kStartPage);

  button(O::updateLaterButton)->click();
  ASSERT_EQ(controller_->currentView(), kUpdateLaterPage);
  EXPECT_TRUE(shown(O::updateOptionView));
  EXPECT_FALSE(shown(O::updateNoteScrollView));
  EXPECT_TRUE(at<QRadioButton>(O::updateOneWeekLaterButton)->isChecked());
  // Clicking the radio button is enough to set the exit code; no confirming button is involved.
  at<QRadioButton>(O::updateOneHourLaterButton)->click();
  EXPECT_EQ(controller_->exitCode(), 21);
  EXPECT_TRUE(at<QRadioButton>(O::updateOneHourLaterButton)->isChecked());
  EXPECT_FALSE(at<QRadioButton>(O::updateOneWeekLaterButton)->isChecked());
  button(O::updateNowButton)->click();  // cancel keeps the choice
  EXPECT_EQ(controller_->currentView(), kStartPage);
  EXPECT_EQ(controller_->exitCode(), 21);
}

TEST_F(ZovaQtViewTest, ALinkInTheNoteIsDrawnAsALinkAndOpensItsAlert) {
  auto* note = at<QTextBrowser>(O::updateNoteTextView);
  const QString body = Q(T("IDS_UPDATE_RECOMMENDED"));
  bool linkSeen = false;
  // Walks the fragments of the first text block, each a run of one character format. The
  // recommendation and the link must therefore share that paragraph, or linkSeen stays false.
  for (QTextBlock::iterator it = note->document()->begin().begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    if (!fragment.charFormat().isAnchor()) {
      EXPECT_EQ(fragment.charFormat().foreground().color(), kDefaultTitleTextColor);
      continue;
    }
    linkSeen = true;
    EXPECT_EQ(fragment.text(), Q(T("ReleaseNotes")));
    EXPECT_EQ(fragment.charFormat().foreground().color(), kDefaultHyperlinkColor);
  }
  EXPECT_TRUE(linkSeen);

  // Emitting the signal runs the connected handler without having to find the link's position on
  // screen. The emit does not return until the alert is closed.
  WithAlert([&] { emit note->anchorClicked(QUrl(QStringLiteral("zova:link"))); },
            [&] {
              EXPECT_FALSE(shown(O::alertCancelButton));
              EXPECT_EQ(button(O::alertOkButton)->text(), Q(T("Close")));
              EXPECT_FALSE(at<QTextBrowser>(O::alertTextView)->toPlainText().isEmpty());
              button(O::alertOkButton)->click();
            });
  EXPECT_TRUE(shown(O::buttonViewContainer));
}

TEST_F(ZovaQtViewTest, AnUpdateFillsTheBarsAndEndsOnTheCompletedPage) {
  StartUpdate();
  EXPECT_FALSE(shown(O::buttonViewContainer));
  EXPECT_TRUE(shown(O::progressBarView));
  EXPECT_FALSE(shown(O::noticeView));
  EXPECT_EQ(view_.widget(O::progressBarView)->geometry(),
            view_.widget(O::progressViewContainer)->rect());
  auto* current = at<GradientProgressBar>(O::currentOpProgressBar);
  auto* total = at<GradientProgressBar>(O::totalProgressBar);
  // Two different values, so bars wired the wrong way round would not satisfy the wait.
  script_->current = 30;
  script_->total = 55;
  WaitFor([&] { return total->doubleValue() == 55 && current->doubleValue() == 30; });

  script_->hasResult = true;
  script_->success = true;
  script_->total = 100;
  script_->idle = true;
  WaitFor([&] { return controller_->currentView() == kUpdateCompletedPage; });
  // The script still reports 30 for the current operation, so this 100 comes from finishing the
  // update and not from another reading.
  EXPECT_EQ(current->doubleValue(), 100);
  EXPECT_EQ(total->doubleValue(), 100);
  WaitFor([&] { return shown(O::buttonViewContainer); });  // revealed half a second later
  EXPECT_EQ(button(O::updateNowButton)->text(), Q(T("Close")));
  EXPECT_EQ(button(O::updateNowButton)->tag(), 8);
}

TEST_F(ZovaQtViewTest, TheWindowRefusesToCloseWhileTheUpdateRuns) {
  StartUpdate();
  script_->current = 10;
  script_->total = 10;
  // Taken before the refused close, because the shake moves the window and has to bring it back to
  // this exact spot.
  const QPoint home = view_.window().pos();
  EXPECT_FALSE(view_.window().close());
  EXPECT_TRUE(view_.window().isVisible());
  // Until the shake's animation has ended (it deletes itself then), not a fixed while.
  WaitFor([&] {
    for (QPropertyAnimation* animation : view_.window().findChildren<QPropertyAnimation*>()) {
      // Matches just the animation of the window's own position, so other animations below the
      // window do not prolong the wait.
      if (animation->targetObject() == &view_.window() && animation->propertyName() == "pos") {
        return false;
      }
    }
    return true;
  });
  EXPECT_EQ(view_.window().pos(), home);

  script_->hasResult = true;
  // The total reaches 100 here too; it is the reported result that selects the failed page and the
  // error colour.
  script_->success = false;
  script_->total = 100;
  script_->idle = true;
  WaitFor([&] { return controller_->currentView() == kUpdateFailedPage; });
  EXPECT_EQ(at<GradientProgressBar>(O::totalProgressBar)->gradientColor().front(),
            kDefaultErrorColor);
  // The same call that was refused during the update now succeeds, and the exit code records the
  // failure.
  EXPECT_TRUE(view_.window().close());
  EXPECT_EQ(controller_->exitCode(), 1);
}

TEST_F(ZovaQtViewTest, TheWaitWindowDarkensTheMainWindowUntilItCloses) {
  controller_->onWaitDialogShouldDisplay(true);
  WaitFor([&] { return controller_->isWaitWindowOpen(); });
  EXPECT_TRUE(view_.widget(O::waitWindow)->isVisible());
  EXPECT_TRUE(darkened());
  EXPECT_FALSE(shown(O::buttonViewContainer));
  EXPECT_EQ(text(O::waitDeviceQueryTextField), Q(T("QueryingDevice")));
  controller_->onWaitDialogShouldDisplay(false);
  WaitFor([&] { return !controller_->isWaitWindowOpen(); });
  EXPECT_FALSE(view_.widget(O::waitWindow)->isVisible());
  EXPECT_FALSE(darkened());
  // Constraints added for the darkening view must go with it, or they would pile up each time the
  // window is darkened.
  EXPECT_EQ(view_.window().darkenViewContraints().size(), 0);
}

TEST_F(ZovaQtViewTest, AQuestionIsAnsweredOnceAndOnlyYesSaysYes) {
  struct Case {
    const char* name;
    std::function<void(QMessageBox&)> act;
    bool yes;
  };
  const Case cases[] = {
      {"Yes clicked", [](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); }, true},
      {"No clicked", [](QMessageBox& box) { box.button(QMessageBox::No)->click(); }, false},
      {"Return on the untouched box",
       [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }, false},
      {"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, false},
      {"closed", [](QMessageBox& box) { box.close(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString shownText;
    // AskYesNo blocks until it is answered and hands out no box, so a zero timer runs inside its
    // loop and finds the box as the active modal widget.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      shownText = box->text();
      EXPECT_EQ(box->windowTitle(), "Send the log?");
      EXPECT_EQ(box->textFormat(), Qt::PlainText);
      c.act(*box);
    });
    int answers = 0;
    // Starts as the opposite of what is expected, so a callback that never runs cannot pass. For
    // Escape it starts true and has to be set to false.
    bool answer = !c.yes;
    view_.AskYesNo("Send the log?", "<b>not markup</b>\nsecond line", [&](bool yes) {
      ++answers;
      answer = yes;
    });
    // Checked with no further event processing, so the answer must arrive before AskYesNo returns,
    // and exactly once even when the box is merely closed.
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer, c.yes);
    EXPECT_EQ(shownText, "<b>not markup</b>\nsecond line");
  }
}

}  // namespace
}  // namespace zentrova::fwupdate::gui::qt
