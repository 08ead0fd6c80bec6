#include "tests/gui/qt/OffscreenApplication.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractAnimation>
#include <QApplication>
#include <memory>

// Qt and the libraries below it are not built with the sanitizers; their own caches (fonts)
// would show up as leaks that are not ours. Only this binary, which drives Qt, ignores them.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so\nrace:libQt6Gui.so\nrace:libglib-2.0.so\nrace:libdbus-1.so\n";
}

namespace zentrova::fwupdate::gui::qt::testing {

namespace {

class OffscreenApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    // No test may open a window on the caller's display; the offscreen platform draws the same.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "zova_gui_qt";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const kApplication =
    ::testing::AddGlobalTestEnvironment(new OffscreenApplication);

}  // namespace

QImage Render(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  widget.render(&image, {}, {}, QWidget::DrawChildren);
  return image;
}

}  // namespace zentrova::fwupdate::gui::qt::testing

namespace zentrova::fwupdate::gui::qt::testing {

void AdvanceAnimations(QObject& owner, int milliseconds) {
  for (QAbstractAnimation* animation : owner.findChildren<QAbstractAnimation*>()) {
    if (animation->state() != QAbstractAnimation::Running) continue;
    animation->setCurrentTime(animation->currentTime() + milliseconds);
  }
}

}  // namespace zentrova::fwupdate::gui::qt::testing
