#include "gui/qt/DisplayApplication.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::fwupdate::gui::qt {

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

struct HeldMessage {
  QtMsgType type;
  std::string category;
  QString text;
};
std::vector<HeldMessage>* heldMessages = nullptr;
std::vector<HeldMessage>* platformMessages = nullptr;

// Qt names every platform plugin it fails to start; those attempts are expected here. Its other
// messages wait: without a display they would only clutter the one line the caller prints.
void QuietPlatformProbe(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    if (previousHandler != nullptr) previousHandler(type, context, text);
    return;
  }
  if (context.category != nullptr && std::strncmp(context.category, "qt.qpa", 6) == 0) {
    if (platformMessages != nullptr) platformMessages->push_back({type, context.category, text});
    return;
  }
  if (heldMessages != nullptr) {
    heldMessages->push_back({type, context.category ? context.category : "", text});
  }
}

void Replay(const std::vector<HeldMessage>& messages) {
  for (const HeldMessage& message : messages) {
    const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
    if (previousHandler != nullptr) {
      previousHandler(message.type, context, message.text);
    } else {
      qt_message_output(message.type, context, message.text);
    }
  }
}

}  // namespace

std::unique_ptr<QApplication> StartApplicationOnDisplay() {
  if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) return nullptr;
  static int argc = 1;
  static char name[] = "zova-fwupdate";
  static char* argv[] = {name, nullptr};

  // Without a usable display Qt would abort, so the platform list ends with the offscreen
  // plugin, which always starts and tells us there was no display.
  std::string platforms;
  if (IsSet("QT_QPA_PLATFORM")) {
    platforms = std::getenv("QT_QPA_PLATFORM");
  } else {
    platforms = IsSet("WAYLAND_DISPLAY") ? "wayland;xcb" : "xcb";
  }
  ScopedEnvironment platform("QT_QPA_PLATFORM", platforms + ";offscreen");
  std::vector<HeldMessage> held;
  std::vector<HeldMessage> probe;
  heldMessages = &held;
  platformMessages = &probe;
  previousHandler = qInstallMessageHandler(QuietPlatformProbe);
  auto app = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(previousHandler);
  heldMessages = nullptr;
  platformMessages = nullptr;

  const QString started = QGuiApplication::platformName();
  if (started == "offscreen" || started == "minimal") {
    // Why the display that is set could not be used (Qt's own words), for whoever runs the
    // desktop tests; a user without a display gets the one line of the caller.
    if (IsSet("ZOVA_DISPLAY_DIAGNOSTICS")) {
      for (const HeldMessage& message : probe) {
        std::fprintf(stderr, "%s: %s\n", message.category.c_str(),
                     message.text.toLocal8Bit().constData());
      }
    }
    return nullptr;
  }
  Replay(held);
  InstallQtTranslations(*app);
  return app;
}

QTranslator* InstallQtTranslations(QApplication& application) {
  QString language;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (IsSet(name)) {
      language = QString::fromLocal8Bit(std::getenv(name)).left(2).toLower();
      break;
    }
  }
  if (language.size() != 2 || language == u"en" || !language[0].isLetter() ||
      !language[1].isLetter()) {
    return nullptr;
  }
  auto* translator = new QTranslator(&application);
  if (translator->load(QStringLiteral("qtbase_") + language,
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
    return translator;
  }
  delete translator;
  return nullptr;
}

}  // namespace zentrova::fwupdate::gui::qt
