#include "gui/qt/HelpAlert.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace zentrova::fwupdate::clifrontend {

namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Sets an environment variable and puts the old value back when destroyed.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

QtMessageHandler previousHandler = nullptr;

// Qt names every platform plugin it fails to start; those attempts are expected here.
void QuietPlatformProbe(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg && context.category != nullptr &&
      std::strncmp(context.category, "qt.qpa", 6) == 0) {
    return;
  }
  if (previousHandler != nullptr) previousHandler(type, context, text);
}

// Starts Qt on the user's display. Without a usable one Qt would abort, so the platform list
// ends with the offscreen plugin, which always starts and tells us there was no display.
std::unique_ptr<QApplication> StartOnDisplay() {
  static int argc = 1;
  static char name[] = "zova-fwupdate";
  static char* argv[] = {name, nullptr};

  std::string platforms;
  if (IsSet("QT_QPA_PLATFORM")) {
    platforms = std::getenv("QT_QPA_PLATFORM");
  } else {
    platforms = IsSet("WAYLAND_DISPLAY") ? "wayland;xcb" : "xcb";
  }
  ScopedEnvironment platform("QT_QPA_PLATFORM", platforms + ";offscreen");
  previousHandler = qInstallMessageHandler(QuietPlatformProbe);
  auto app = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(previousHandler);

  const QString started = QGuiApplication::platformName();
  if (started == "offscreen" || started == "minimal") return nullptr;
  return app;
}

}  // namespace

bool ShowHelpAlert(const std::string& text, const std::string& title, const AlertShown& onShown) {
  if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) return false;
  std::unique_ptr<QApplication> app = StartOnDisplay();
  if (!app) return false;
  RunHelpAlert(text, title, onShown);
  return true;
}

void RunHelpAlert(const std::string& text, const std::string& title, const AlertShown& onShown) {
  QMessageBox alert(QMessageBox::Information, QString::fromStdString(title),
                    QString::fromUtf8(text.data(), static_cast<int>(text.size())), QMessageBox::Ok);
  if (onShown) QTimer::singleShot(0, &alert, [&alert, &onShown] { onShown(alert); });
  alert.exec();
}

}  // namespace zentrova::fwupdate::clifrontend
