// The window in each language of the bundle on a real X display: every page, alert and the wait
// window are laid out and their texts checked from the widgets' geometry. A text must fit its
// widget as the font measures it (a wrapped text in its height, a single line in its width), no
// text widget may overlap another or stick out of the widget or window that holds it. The start
// and the update page of each language are saved to <build>/screenshots/<language>/. Needs Xvfb:
// without one the binary exits with 77 (CTest's skip).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QTranslator>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/ZovaWindowController.h"
#include "gui/qt/DisplayApplication.h"
#include "gui/qt/GradientProgressBar.h"
#include "gui/qt/ZovaAlertWindow.h"
#include "gui/qt/ZovaButton.h"
#include "gui/qt/ZovaLogo.h"
#include "gui/qt/ZovaMainQueue.h"
#include "gui/qt/ZovaQtTimerService.h"
#include "gui/qt/ZovaQtView.h"
#include "gui/qt/ZovaThreadPoolQueue.h"
#include "gui/qt/ZovaWaitWindow.h"
#include "gui/qt/ZovaWindow.h"
#include "platform/Bundle.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/qt/QtWindowHarness.h"

namespace zentrova::fwupdate::gui::qt {
namespace {

using gui::testing::ControllerScript;
using gui::testing::Found;
using gui::testing::Image;
using gui::testing::ScopedEnv;

constexpr int kVideoFinalizeFailed = 127;
// Room a button keeps around its title (the focus ring is drawn 2 points inside the frame).
constexpr int kButtonPadding = 6;

std::string Where(const QWidget* widget) {
  std::string path = widget->objectName().toStdString();
  for (const QWidget* w = widget->parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (!w->objectName().isEmpty()) path = w->objectName().toStdString() + "/" + path;
  }
  return path.empty() ? widget->metaObject()->className() : path;
}

// The widget's rectangle in the coordinates of its window.
QRect InWindow(const QWidget* widget) {
  return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// The widest line of `text` wrapped at word boundaries (any character in Japanese) to `width`.
qreal WidestWrappedLine(const QString& text, const QFont& font, int width) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  qreal widest = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    widest = std::max(widest, line.naturalTextWidth());
  }
  layout.endLayout();
  return widest;
}

// The text of a widget that shows one, or an empty string.
QString TextOf(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  // A mnemonic's marker is not drawn.
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    return QString(button->text()).remove(u'&');
  }
  if (const auto* view = qobject_cast<const QTextBrowser*>(widget)) {
    return view->document()->toPlainText();
  }
  return {};
}

// Whether the widget's text fits it as its font measures it; failures name the widget.
void ExpectTextFits(const QWidget* widget, const std::string& state) {
  const std::string where =
      state + ": " + Where(widget) + " \"" + TextOf(widget).toStdString() + "\"";
  const QFontMetrics metrics(widget->font());
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    const QRect room = label->contentsRect();
    if (label->wordWrap()) {
      EXPECT_LE(label->heightForWidth(label->width()), label->height()) << where << " is cut off";
      // A word longer than the line cannot wrap: no wrapped line may be wider than the label.
      EXPECT_LE(WidestWrappedLine(label->text(), label->font(), room.width()), room.width())
          << where << " has a word too long for its width";
    } else {
      EXPECT_LE(metrics.horizontalAdvance(label->text()), room.width()) << where << " is too wide";
      EXPECT_LE(metrics.height(), room.height()) << where << " is too low";
    }
  } else if (const auto* choice = qobject_cast<const QRadioButton*>(widget)) {
    EXPECT_LE(choice->sizeHint().width(), choice->width()) << where << " is too wide";
    EXPECT_LE(metrics.height(), choice->height()) << where << " is too low";
  } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    EXPECT_LE(metrics.horizontalAdvance(TextOf(button)) + 2 * kButtonPadding, button->width())
        << where << " is too wide";
    EXPECT_LE(metrics.height(), button->height()) << where << " is too low";
  } else if (const auto* view = qobject_cast<const QTextBrowser*>(widget)) {
    const QTextDocument* document = view->document();
    const QSize room = view->viewport()->size();
    if (view->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
      // Laid out to the viewport's width: a wrapped text is never wider, a single line must be.
      EXPECT_LE(document->idealWidth(), room.width()) << where << " is too wide";
    }
    // Only an alert's text (the licence, the release notes) is long enough to scroll; every
    // other view must hold all of its text without a scroll bar.
    if (view->objectName() != QStringLiteral("alertTextView")) {
      EXPECT_LE(document->size().height(), room.height() + 1) << where << " is cut off";
    }
  }
}

// Every visible text of a window fits, stays inside its parents and overlaps no other text,
// logo or bar.
void ExpectLayoutClean(QWidget* window, const std::string& state) {
  ASSERT_TRUE(window->isVisible()) << state;
  std::vector<QWidget*> drawn;
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    if (widget->window() != window || !widget->isVisible()) continue;
    const bool text = qobject_cast<QLabel*>(widget) || qobject_cast<QAbstractButton*>(widget) ||
                      qobject_cast<QTextBrowser*>(widget);
    const bool picture =
        qobject_cast<ZovaLogoView*>(widget) || qobject_cast<GradientProgressBar*>(widget);
    if (!text && !picture) continue;
    if (text && TextOf(widget).isEmpty()) continue;
    drawn.push_back(widget);
    if (text) ExpectTextFits(widget, state);
    // Inside every widget around it, so nothing of it is clipped away.
    for (QWidget* outer = widget->parentWidget(); outer != nullptr; outer = outer->parentWidget()) {
      EXPECT_TRUE(outer->rect().contains(QRect(widget->mapTo(outer, QPoint(0, 0)), widget->size())))
          << state << ": " << Where(widget) << " sticks out of " << Where(outer);
      if (outer == window) break;
    }
  }
  EXPECT_FALSE(drawn.empty()) << state << ": the window shows nothing";
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    for (std::size_t j = i + 1; j < drawn.size(); ++j) {
      if (drawn[i]->isAncestorOf(drawn[j]) || drawn[j]->isAncestorOf(drawn[i])) continue;
      EXPECT_FALSE(InWindow(drawn[i]).intersects(InWindow(drawn[j])))
          << state << ": " << Where(drawn[i]) << " overlaps " << Where(drawn[j]);
    }
  }
}

// The locale of one language, and Qt's own texts in it as the program installs them when it
// starts: set up before the window is made.
class InLanguage {
 protected:
  explicit InLanguage(const char* language)
      : lang_("LANG", std::string(language) + ".UTF-8"),
        translator_(InstallQtTranslations(*qApp)) {}
  ~InLanguage() {
    if (translator_ != nullptr) {
      QCoreApplication::removeTranslator(translator_);
      delete translator_;
    }
  }
  InLanguage(const InLanguage&) = delete;
  InLanguage& operator=(const InLanguage&) = delete;

 private:
  ScopedEnv lcAll_{"LC_ALL", std::nullopt};
  ScopedEnv lcMessages_{"LC_MESSAGES", std::nullopt};
  ScopedEnv lang_;
  QTranslator* translator_;
};

class LanguageLayout : public ::testing::TestWithParam<const char*>,
                       private InLanguage,
                       protected testing::QtWindowHarness {
 protected:
  LanguageLayout() : InLanguage(GetParam()) {}

  enum class Camera { kNeedsUpdate, kUpToDate, kNone };

  void Open(Camera camera) {
    const auto found = [&](const char* version) {
      return camera == Camera::kNone ? DeviceInfo{} : Found("Zentrova Corso", version);
    };
    const bool current = camera == Camera::kUpToDate;
    script_->Add("eeprom", found(current ? "1.5" : "1.4"), Image("EEPROM", "1.5"));
    script_->Add("video", found(current ? "2.3.159" : "2.2.100"), Image("VIDEO", "2.3.159"));
    script_->Add("videoble", found(current ? "3.8" : "3.7"), Image("VIDEOBLE", "3.8"));
    ASSERT_TRUE(OpenWindow(QPoint(40, 30)));
    // The camera's line is filled in once the background query has answered.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !TextOf(view_.widget(ZovaOutlet::deviceNameTextField)).isEmpty(); }, 30000));
    Settle();
  }

  static void Settle(int milliseconds = 500) { QTest::qWait(milliseconds); }

  std::string State(const char* name) const { return std::string(GetParam()) + " " + name; }

  void CheckWindow(const char* name) { ExpectLayoutClean(&view_.window(), State(name)); }
  // A page with a button row: its buttons are shown a moment after the page.
  void CheckWindowAndButtons(const char* name) {
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view_.widget(ZovaOutlet::buttonViewContainer)->isVisible(); }, 30000))
        << State(name);
    CheckWindow(name);
  }

  void Shot(const char* name) {
    const QRect frame = view_.window().frameGeometry();
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(
        0, frame.x(), frame.y(), frame.width(), frame.height());
    const std::string directory = std::string(ZOVA_SCREENSHOT_DIR) + "/" + GetParam();
    std::filesystem::create_directories(directory);
    EXPECT_TRUE(shot.save(QString::fromStdString(directory + "/" + name + ".png"), "PNG"));
  }

  // Runs `whileOpen` once the alert is up, inside its modal loop; `whileOpen` closes it.
  void WithAlert(const std::function<void()>& open, const std::function<void()>& whileOpen) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&view_.alertWindow()));
      Settle(200);
      ran = true;
      whileOpen();
    });
    open();
    EXPECT_TRUE(ran);
  }
  void CheckAlert(const char* name) { ExpectLayoutClean(&view_.alertWindow(), State(name)); }

  void Press(int tag) {
    controller_->handleButtonActions(tag);
    Settle();
  }
  void StartUpdate() {
    WithAlert([&] { controller_->handleButtonActions(3); },
              [&] {
                CheckAlert("licence alert");
                controller_->handleButtonActions(12);
              });
    ASSERT_EQ(controller_->currentView(), kUpdateInProgressPage);
    script_->current = 40;
    script_->total = 65;
    Settle();
  }
  void EndUpdate(bool success) {
    EndScriptedUpdate(success);
    if (!::testing::Test::HasFatalFailure()) Settle();
  }
};

TEST_P(LanguageLayout, TheWindowSpeaksTheLanguageOfTheLocale) {
  Open(Camera::kNeedsUpdate);
  const std::map<std::string, std::string> updateNow = {
      {"en", "Update now"},
      {"de", "Jetzt aktualisieren"},
      {"fr", "Mettre \xc3\xa0 jour"},
      {"ja",
       "\xe4\xbb\x8a\xe3\x81\x99\xe3\x81\x90\xe3\x82\xa2\xe3\x83\x83\xe3\x83\x97"
       "\xe3\x83\x87\xe3\x83\xbc\xe3\x83\x88"}};
  EXPECT_EQ(TextOf(view_.widget(ZovaOutlet::updateNowButton)).toStdString(),
            updateNow.at(GetParam()));
}

TEST_P(LanguageLayout, StartNeverLaterAndTheAlerts) {
  Open(Camera::kNeedsUpdate);
  CheckWindowAndButtons("start page");
  Shot("page1-start");
  for (const auto& [kind, name] :
       {std::pair{1, "version information alert"}, std::pair{2, "release notes alert"}}) {
    WithAlert([&, kind = kind] { controller_->openAlertWindow(kind); },
              [&, name = name] {
                CheckAlert(name);
                controller_->handleButtonActions(13);
              });
  }
  Press(1);
  CheckWindowAndButtons("never page");
  Press(5);
  Press(2);
  CheckWindowAndButtons("update later page");
}

TEST_P(LanguageLayout, UpdateAndCompletedPages) {
  Open(Camera::kNeedsUpdate);
  StartUpdate();
  CheckWindow("update page");
  Shot("page4-update-in-progress");
  EndUpdate(true);
  CheckWindowAndButtons("completed page");
}

TEST_P(LanguageLayout, FailedPage) {
  Open(Camera::kNeedsUpdate);
  StartUpdate();
  script_->errorCode = kVideoFinalizeFailed;
  EndUpdate(false);
  CheckWindowAndButtons("failed page");
}

TEST_P(LanguageLayout, NoCameraAndUpToDate) {
  Open(Camera::kNone);
  CheckWindowAndButtons("start page without a camera");
  view_.setController(nullptr);
  controller_.reset();
  script_ = std::make_shared<ControllerScript>();
  Open(Camera::kUpToDate);
  CheckWindowAndButtons("start page, up to date");
}

TEST_P(LanguageLayout, WaitWindow) {
  Open(Camera::kNeedsUpdate);
  controller_->onWaitDialogShouldDisplay(true);
  Settle();
  ExpectLayoutClean(&view_.waitWindow(), State("wait window"));
  const QString querying = TextOf(view_.widget(ZovaOutlet::waitDeviceQueryTextField));
  // The same window while the log is sent.
  view_.SetText(ZovaOutlet::waitDeviceQueryTextField,
                platform::Bundle::Main().LocalizedString("UploadSending"));
  Settle(100);
  ExpectLayoutClean(&view_.waitWindow(), State("wait window, sending"));
  EXPECT_NE(TextOf(view_.widget(ZovaOutlet::waitDeviceQueryTextField)), querying);
  controller_->onWaitDialogShouldDisplay(false);
}

// The upload question, with a log file and settings path of realistic length, and its Yes and No
// in the window's language.
TEST_P(LanguageLayout, UploadQuestion) {
  Open(Camera::kNeedsUpdate);
  QString text =
      QString::fromStdString(platform::Bundle::Main().LocalizedString("UploadQuestionMessage"));
  const char* values[] = {
      "/home/corso-room-12/.local/state/ZentrovaDFU/ZovaFWUpdate_20261231at061500.log",
      "zentrova-corso-release-logs", "vc-oriane-eventapp-stream", "eu-central-1",
      "/home/corso-room-12/.config/zova-fwupdate/cloud.conf"};
  for (int i = 0; i < 5; ++i) {
    text.replace(QStringLiteral("%%1$@").arg(i + 1), QString::fromUtf8(values[i]));
  }
  ASSERT_FALSE(text.contains(u'%')) << text.toStdString();
  bool asked = false;
  QTimer::singleShot(0, [&] {
    auto* box = view_.window().findChild<QMessageBox*>(QStringLiteral("questionBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
    Settle(200);
    asked = true;
    ExpectLayoutClean(box, State("upload question"));
    const QString no = TextOf(box->button(QMessageBox::No));
    if (GetParam() == std::string("en")) {
      EXPECT_EQ(no, "No");
    } else {
      EXPECT_NE(no, "No") << "Qt's own texts are not in " << GetParam();
    }
    box->button(QMessageBox::No)->click();
  });
  bool yes = true;
  view_.AskYesNo(platform::Bundle::Main().LocalizedString("UploadQuestionTitle"),
                 text.toStdString(), [&](bool answer) { yes = answer; });
  EXPECT_TRUE(asked);
  EXPECT_FALSE(yes);
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageLayout, ::testing::Values("en", "de", "fr", "ja"),
                         [](const ::testing::TestParamInfo<const char*>& test) {
                           return std::string(test.param);
                         });

}  // namespace
}  // namespace zentrova::fwupdate::gui::qt
