/*
 * Watches a container's resize events and stretches one axis of a child to the container's size,
 * leaving the other axis as it was.
 */
#include "gui/qt/ZovaEdgeConstraint.h"

#include <QEvent>

namespace zentrova::fwupdate::gui::qt {

ZovaEdgeConstraint::ZovaEdgeConstraint(QWidget* item, Qt::Orientation axis, QWidget* container)
    : QObject(container), item_(item), axis_(axis) {
  container->installEventFilter(this);
  Apply();
}

QWidget* ZovaEdgeConstraint::container() const { return qobject_cast<QWidget*>(parent()); }

QString ZovaEdgeConstraint::visualFormat() const {
  const QString name = item_ ? item_->objectName() : QString();
  const QString axis = axis_ == Qt::Horizontal ? QStringLiteral("H") : QStringLiteral("V");
  return QStringLiteral("%1:|[%2]|").arg(axis, name);
}

bool ZovaEdgeConstraint::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::Resize) Apply();
  // Returning false lets the container handle the event as well.
  return false;
}

void ZovaEdgeConstraint::Apply() {
  QWidget* box = container();
  // item_ turns null when the widget is deleted; an item moved to another parent is left alone.
  if (!item_ || box == nullptr || item_->parentWidget() != box) return;
  QRect frame = item_->geometry();
  if (axis_ == Qt::Horizontal) {
    frame.setLeft(0);
    // Width comes after left because setLeft moves only the left edge: from x = 5, the reverse
    // order would give 545 for a 540 box.
    frame.setWidth(box->width());
  } else {
    frame.setTop(0);
    frame.setHeight(box->height());
  }
  item_->setGeometry(frame);
}

}  // namespace zentrova::fwupdate::gui::qt
