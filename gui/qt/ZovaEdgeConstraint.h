#pragma once
// A layout constraint of the visual form "H:|[view]|" or "V:|[view]|": while it exists it keeps
// one axis of a view equal to that of the container it is installed on (its parent).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace zentrova::fwupdate::gui::qt {

class ZovaEdgeConstraint : public QObject {
  Q_OBJECT

 public:
  // Installs itself on `container`, which owns it; deleting it removes it.
  ZovaEdgeConstraint(QWidget* item, Qt::Orientation axis, QWidget* container);

  Qt::Orientation axis() const { return axis_; }
  QWidget* item() const { return item_; }
  QWidget* container() const;
  // "H:|[name]|" or "V:|[name]|" with the item's object name.
  QString visualFormat() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Apply();

  QPointer<QWidget> item_;
  Qt::Orientation axis_;
};

}  // namespace zentrova::fwupdate::gui::qt
