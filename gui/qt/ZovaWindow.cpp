#include "gui/qt/ZovaWindow.h"

#include <QCloseEvent>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include "gui/qt/ZovaBackgroundView.h"
#include "gui/qt/ZovaEdgeConstraint.h"
#include "gui/qt/ZovaPalette.h"

namespace zentrova::fwupdate::gui::qt {

namespace {
constexpr int kShakeCount = 3;
constexpr double kShakeAmplitude = 0.015;  // of the window width, each way
constexpr int kShakeDurationMs = 500;
}  // namespace

ZovaWindow::ZovaWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint),
      contentView_(new QWidget(this)),
      darkenView_(new ZovaBackgroundView()) {
  QPalette colours = palette();
  colours.setColor(QPalette::Window, kDefaultWindowColor);
  colours.setColor(QPalette::WindowText, kDefaultTitleTextColor);
  setPalette(colours);
  setAutoFillBackground(true);
  resize(kDefaultWindowSize);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(contentView_);
  contentView_->setObjectName(QStringLiteral("contentView"));

  // One layer of grey 0.1 at opacity 0.75 over the content.
  QColor shade = kDarkenViewColor;
  shade.setAlphaF(kDarkenViewOpacity);
  darkenView_->setObjectName(QStringLiteral("darkenView"));
  darkenView_->setBackgroundColor(shade);
  darkenView_->setAccessibleName(tr("Dimmed window"));
}

// The overlay is not in the widget tree while the window is enabled.
ZovaWindow::~ZovaWindow() {
  if (darkenView_->parent() == nullptr) delete darkenView_;
}

void ZovaWindow::disableWindowView() {
  darkenView_->setParent(contentView_);
  darkenView_->raise();
  darkenView_->show();
  darkenViewContraints_.append(new ZovaEdgeConstraint(darkenView_, Qt::Horizontal, contentView_));
  darkenViewContraints_.append(new ZovaEdgeConstraint(darkenView_, Qt::Vertical, contentView_));
}

void ZovaWindow::enableWindowView() {
  darkenView_->hide();
  darkenView_->setParent(nullptr);
  for (const QPointer<ZovaEdgeConstraint>& constraint : darkenViewContraints_) {
    if (constraint && constraint->container() == contentView_) delete constraint.data();
  }
  // Emptied so that the list does not grow by two with every alert.
  darkenViewContraints_.clear();
}

void ZovaWindow::shakeWindow() {
  // A new shake replaces a running one and starts from where that one started, so repeated
  // refusals never walk the window away.
  if (shake_) {
    shake_->stop();
  } else {
    shakeHome_ = pos();
  }
  const QPoint origin = shakeHome_;
  const int offset = qRound(kShakeAmplitude * width());
  auto* shake = new QPropertyAnimation(this, "pos", this);
  shake_ = shake;
  shake->setDuration(kShakeDurationMs);
  const int steps = 2 * kShakeCount + 1;  // three times left and right, then home
  shake->setKeyValueAt(0.0, origin);
  for (int i = 1; i < steps; ++i) {
    const int dx = (i % 2 == 1) ? -offset : offset;
    shake->setKeyValueAt(static_cast<double>(i) / steps, origin + QPoint(dx, 0));
  }
  shake->setKeyValueAt(1.0, origin);
  shake->start(QAbstractAnimation::DeleteWhenStopped);
}

void ZovaWindow::setShouldCloseHandler(std::function<bool()> shouldClose) {
  shouldClose_ = std::move(shouldClose);
}

void ZovaWindow::closeEvent(QCloseEvent* event) {
  if (shouldClose_ && !shouldClose_()) {
    event->ignore();
    return;
  }
  event->accept();
}

void ZovaWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  emit moved();
}

void ZovaWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  emit resized();
}

}  // namespace zentrova::fwupdate::gui::qt
