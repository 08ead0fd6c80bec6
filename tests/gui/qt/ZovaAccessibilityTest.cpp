/*
 * Checks what assistive tools read from the Qt widgets: each test asks Qt for a widget's
 * accessible interface and compares its role, texts, state or value with what the widget was
 * given. The widgets are built directly and not shown, so nothing here waits for a window or an
 * event loop. Object names are checked too, since a widget inside a window is looked up by its
 * outlet name before its accessible name is read.
 */
#include "gui/qt/ZovaAccessibility.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QLabel>
#include <QTextBrowser>

#include "gui/qt/GradientProgressBar.h"
#include "gui/qt/ZovaAlertWindow.h"
#include "gui/qt/ZovaButton.h"
#include "gui/qt/ZovaLogo.h"
#include "gui/qt/ZovaSpinner.h"
#include "gui/qt/ZovaWaitWindow.h"
#include "gui/qt/ZovaWindow.h"
#include "tests/gui/qt/OffscreenApplication.h"

namespace zentrova::fwupdate::gui::qt {
namespace {

// Qt keeps the interface in its own cache: callers must not delete it, and the reference is good
// only while `object` lives.
QAccessibleInterface& Accessible(QObject* object) {
  QAccessibleInterface* found = QAccessible::queryAccessibleInterface(object);
  EXPECT_NE(found, nullptr);
  return *found;
}

TEST(ZovaAccessibility, ProgressBarIsAReadOnlyValueWithAName) {
  GradientProgressBar bar;
  bar.setMaxValue(200);
  bar.setDoubleValue(84);
  QAccessibleInterface& reading = Accessible(&bar);
  EXPECT_EQ(reading.role(), QAccessible::ProgressBar);
  EXPECT_EQ(reading.text(QAccessible::Name), QStringLiteral("Progress"));
  // The text is the share of the range, not the raw value: 84 on 0 to 200 reads as 42%.
  EXPECT_EQ(reading.text(QAccessible::Value), QStringLiteral("42%"));
  QAccessibleValueInterface* value = reading.valueInterface();
  ASSERT_NE(value, nullptr);
  // The value to come, not the drawn one that is still gliding there.
  EXPECT_EQ(value->currentValue().toDouble(), 84.0);
  EXPECT_EQ(value->minimumValue().toDouble(), 0.0);
  EXPECT_EQ(value->maximumValue().toDouble(), 200.0);
  // A write through the interface must leave the bar at 84, as progress is only reported here.
  value->setCurrentValue(10.0);
  EXPECT_EQ(bar.doubleValue(), 84.0);

  // A name set on the widget takes the place of the built-in "Progress", and the interface already
  // held sees it.
  bar.setAccessibleName(QStringLiteral("Total progress"));
  EXPECT_EQ(reading.text(QAccessible::Name), QStringLiteral("Total progress"));
}

TEST(ZovaAccessibility, SpinnerTellsWhenItIsBusy) {
  ZovaSpinner spinner;
  QAccessibleInterface& reading = Accessible(&spinner);
  EXPECT_EQ(reading.text(QAccessible::Name), QStringLiteral("Busy"));
  EXPECT_FALSE(reading.state().busy);
  spinner.startAnimation();
  EXPECT_TRUE(reading.state().busy);
  spinner.stopAnimation();
  EXPECT_FALSE(reading.state().busy);
}

TEST(ZovaAccessibility, EveryOutletCarriesItsNameAndEveryControlAnAccessibleName) {
  ZovaWindow window;
  // Declared after its parent, so it is destroyed first and the parent does not delete a stack
  // object.
  ZovaAlertWindow alert(&window);
  alert.alertOkButton()->setText(QStringLiteral("Agree"));
  alert.alertCancelButton()->setText(QStringLiteral("Disagree"));
  ZovaWaitWindow wait(&window);
  wait.waitDeviceQueryTextField()->setText(QStringLiteral("Querying device"));
  ZovaLogoView logo;

  const struct {
    QWidget* root;
    const char* outlet;
    // Empty where only the presence of the outlet is checked.
    QString name;
  } cases[] = {
      {&alert, "alertOkButton", "Agree"},
      {&alert, "alertCancelButton", "Disagree"},
      {&alert, "alertTextView", "Alert text"},
      {&alert, "alertScrollView", {}},
      {&alert, "alertBorderView", {}},
      {&alert, "alertBackgroundView", {}},
      {&alert, "alertTextViewBorderView", {}},
      {&wait, "waitWindowBorderView", {}},
      {&wait, "waitWindowBackgroundView", {}},
      {&wait, "waitDeviceQueryTextField", "Querying device"},
      {&wait, "queryProgressIndicator", "Busy"},
      {&logo, "zovaLogoImageView", "Zentrova logo"},
  };
  EXPECT_EQ(alert.objectName(), QStringLiteral("alertWindow"));
  EXPECT_EQ(wait.objectName(), QStringLiteral("waitWindow"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outlet);
    // findChild searches descendants only, so the root's own name is compared first.
    QWidget* widget =
        c.root->objectName() == c.outlet ? c.root : c.root->findChild<QWidget*>(c.outlet);
    ASSERT_NE(widget, nullptr);
    if (!c.name.isEmpty()) {
      EXPECT_EQ(Accessible(widget).text(QAccessible::Name), c.name);
    }
  }
}

TEST(ZovaAccessibility, NameOutletSetsTheObjectNameAndOptionallyTheAccessibleName) {
  ZovaButton button;
  button.setText(QStringLiteral("Update now"));
  EXPECT_EQ(NameOutlet(&button, QStringLiteral("updateNowButton")), &button);
  EXPECT_EQ(button.objectName(), QStringLiteral("updateNowButton"));
  // Without a third argument the button's text still serves as its name.
  EXPECT_EQ(Accessible(&button).text(QAccessible::Name), QStringLiteral("Update now"));
  GradientProgressBar bar;
  NameOutlet(&bar, QStringLiteral("currentOpProgressBar"), QStringLiteral("Current operation"));
  EXPECT_EQ(Accessible(&bar).text(QAccessible::Name), QStringLiteral("Current operation"));
}

}  // namespace
}  // namespace zentrova::fwupdate::gui::qt
