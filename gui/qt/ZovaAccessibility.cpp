/*
 * Describes two custom-painted controls to screen readers through Qt's accessibility layer. Qt
 * calls the registered factory with an object; a progress bar or spinner gets an adapter, and a
 * null answer for anything else leaves Qt to look further. The adapters keep no copy of the
 * controls' state, so values and the busy flag are read from the widget at the time of the query.
 */
#include "gui/qt/ZovaAccessibility.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <cmath>
#include <mutex>

#include "gui/qt/GradientProgressBar.h"
#include "gui/qt/ZovaSpinner.h"

namespace zentrova::fwupdate::gui::qt {

namespace {

class ProgressBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit ProgressBarAccessible(GradientProgressBar* bar)
      : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

  // Qt finds the value interface through this cast. The static_cast matters: it moves the pointer
  // to the second base before it becomes a void pointer.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text kind) const override {
    if (kind != QAccessible::Value) return QAccessibleWidget::text(kind);
    const double span = bar()->maxValue() - bar()->minValue();
    // Uses the target value, not the drawn one, so the text does not follow the glide. With range
    // 50 to 150 and value 75 the share is 25 / 100, read as 25%; an empty range reads 0%.
    const double share = span > 0 ? (bar()->doubleValue() - bar()->minValue()) / span : 0.0;
    return QStringLiteral("%1%").arg(std::lround(share * 100.0));
  }

  QAccessible::State state() const override {
    QAccessible::State shown = QAccessibleWidget::state();
    shown.readOnly = true;
    return shown;
  }

  // Read only: the value belongs to the update, not to the user.
  void setCurrentValue(const QVariant&) override {}
  QVariant currentValue() const override { return bar()->doubleValue(); }
  QVariant maximumValue() const override { return bar()->maxValue(); }
  QVariant minimumValue() const override { return bar()->minValue(); }
  QVariant minimumStepSize() const override { return 0.0; }

 private:
  GradientProgressBar* bar() const { return static_cast<GradientProgressBar*>(widget()); }
};

class SpinnerAccessible : public QAccessibleWidget {
 public:
  explicit SpinnerAccessible(ZovaSpinner* spinner)
      : QAccessibleWidget(spinner, QAccessible::ProgressBar) {}

  QAccessible::State state() const override {
    QAccessible::State shown = QAccessibleWidget::state();
    shown.busy = static_cast<ZovaSpinner*>(widget())->isAnimating();
    shown.readOnly = true;
    return shown;
  }
};

QAccessibleInterface* MakeInterface(const QString&, QObject* object) {
  // Ownership of the new interface passes to Qt.
  if (auto* bar = qobject_cast<GradientProgressBar*>(object)) return new ProgressBarAccessible(bar);
  if (auto* spinner = qobject_cast<ZovaSpinner*>(object)) return new SpinnerAccessible(spinner);
  return nullptr;
}

}  // namespace

void InstallZovaAccessibility() {
  static std::once_flag installed;
  std::call_once(installed, [] { QAccessible::installFactory(MakeInterface); });
}

}  // namespace zentrova::fwupdate::gui::qt
