/*
 * Runs the help alert against a real QMessageBox and inspects it from a callback while it is on
 * screen. One test builds its own offscreen QApplication and calls RunHelpAlert directly. The
 * other two call ShowHelpAlert with no application in place, once across environments where it
 * must return false and once against an X server started for the test. ScopedEnv sets up the
 * display variables before Qt can read them, and ExpectHelpAlert holds the checks the two
 * successful cases share.
 */
#include "gui/qt/HelpAlert.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <cstdlib>
#include <optional>
#include <string>

#include "tests/gui/qt/XvfbServer.h"

// Qt and the libraries below it are not built with the sanitizers: on a real display their own
// threads (D-Bus, glib) show up as races and leaks that are not ours. Only this binary, which
// drives Qt and nothing else, ignores them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so\nrace:libQt6DBus.so\nrace:libglib-2.0.so\nrace:libdbus-1.so\n";
}

namespace zentrova::fwupdate::clifrontend {
namespace {

// Sets or removes an environment variable for one scope and puts the earlier state back on exit.
// Copying is disabled because a second destructor would restore the variable twice.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    // A null value removes the variable, while an empty string leaves it set but empty.
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_.c_str(), old_->c_str(), 1) : unsetenv(name_.c_str()); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  // Holds a copy, since setenv may invalidate the pointer getenv returned; nullopt means the
  // variable was unset and must be unset again.
  std::optional<std::string> old_;
};

const char* const kHelp =
    "zova-fwupdate --silentupdate -f [--force] -s [--stress] -v [--versioninfo] -h [--help]";

void ExpectHelpAlert(QMessageBox& alert, const std::string& text) {
  EXPECT_TRUE(alert.isVisible());
  EXPECT_EQ(alert.icon(), QMessageBox::Information);
  EXPECT_EQ(alert.text().toStdString(), text);
  EXPECT_EQ(alert.windowTitle().toStdString(), "ZovaFWUpdate");
  // ASSERT leaves this helper at once, so front() below is not reached on an empty list.
  ASSERT_EQ(alert.buttons().size(), 1);
  EXPECT_EQ(alert.standardButton(alert.buttons().front()), QMessageBox::Ok);
}

TEST(HelpAlert, ShowsTheTextAsAnInformationAlert) {
  ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps references to argc and argv, so both are declared before it and outlive it.
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  const std::string text = std::string("/usr/bin/") + kHelp + " \xc3\xbc";  // UTF-8 survives
  bool shown = false;
  RunHelpAlert(text, "ZovaFWUpdate", [&](QMessageBox& alert) {
    shown = true;
    ExpectHelpAlert(alert, text);
    alert.buttons().front()->click();
  });
  EXPECT_TRUE(shown);
}

TEST(HelpAlert, NoDisplayMeansNoAlertAndNoQt) {
  struct Case {
    const char* name;
    const char* display;
    const char* wayland;
    const char* platform;
  };
  const Case cases[] = {
      {"nothing set", nullptr, nullptr, nullptr},
      {"empty variables", "", "", nullptr},
      {"unreachable X display", ":97", nullptr, nullptr},
      {"unreachable Wayland display", nullptr, "zova-no-such-socket", nullptr},
      {"offscreen requested", ":0", nullptr, "offscreen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv display("DISPLAY", c.display), wayland("WAYLAND_DISPLAY", c.wayland),
        platform("QT_QPA_PLATFORM", c.platform);
    bool shown = false;
    EXPECT_FALSE(ShowHelpAlert(kHelp, "ZovaFWUpdate", [&](QMessageBox&) { shown = true; }));
    EXPECT_FALSE(shown);
    EXPECT_EQ(QApplication::instance(), nullptr);
    // The platform list set for the probe does not outlive it.
    const char* after = std::getenv("QT_QPA_PLATFORM");
    // Null and unset both map to "(unset)", so the first row expects "(unset)" and the last
    // expects "offscreen" to remain.
    EXPECT_EQ(after ? std::string(after) : "(unset)", c.platform ? c.platform : "(unset)");
  }
}

TEST(HelpAlert, ShowsTheAlertOnARealXDisplay) {
  // Declared before the ScopedEnv objects, so DISPLAY is restored before the server goes away.
  gui::qt::testing::XvfbServer server;
  if (!server.display()) GTEST_SKIP() << "Xvfb is not available";
  ScopedEnv display("DISPLAY", server.display()->c_str()), wayland("WAYLAND_DISPLAY", nullptr),
      platform("QT_QPA_PLATFORM", nullptr);
  std::string platformName;
  bool shown = false;
  EXPECT_TRUE(ShowHelpAlert(kHelp, "ZovaFWUpdate", [&](QMessageBox& alert) {
    shown = true;
    // Read inside the callback because the platform name is only available while an application
    // exists.
    platformName = QGuiApplication::platformName().toStdString();
    ExpectHelpAlert(alert, kHelp);
    alert.buttons().front()->click();
  }));
  EXPECT_TRUE(shown);
  EXPECT_EQ(platformName, "xcb");
}

}  // namespace
}  // namespace zentrova::fwupdate::clifrontend
