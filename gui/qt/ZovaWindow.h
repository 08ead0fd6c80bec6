#pragma once
// The updater's main window: fixed starting size, its own background, and an overlay that
// darkens and blocks the content while an alert or the wait window is up.
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSize>
#include <QWidget>
#include <functional>

#include "gui/qt/ZovaBackgroundView.h"

namespace zentrova::fwupdate::gui::qt {

class ZovaEdgeConstraint;

class ZovaWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr QSize kDefaultWindowSize{540, 444};

  explicit ZovaWindow(QWidget* parent = nullptr);
  ~ZovaWindow() override;

  // Where the pages go; the overlay covers exactly this view.
  QWidget* contentView() const { return contentView_; }
  ZovaBackgroundView* darkenView() const { return darkenView_; }
  // The edge constraints installed for the overlay by the last disableWindowView.
  const QList<QPointer<ZovaEdgeConstraint>>& darkenViewContraints() const {
    return darkenViewContraints_;
  }

  // Puts the overlay over the whole content view, pinned to its four edges.
  void disableWindowView();
  // Takes the overlay and every one of its constraints away again.
  void enableWindowView();

  // Shakes the window sideways for half a second: the answer to a refused close.
  void shakeWindow();

  // Asked on every close request; a false answer keeps the window open. No handler: closes.
  void setShouldCloseHandler(std::function<bool()> shouldClose);

 signals:
  void moved();
  void resized();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* contentView_;
  ZovaBackgroundView* darkenView_;
  QList<QPointer<ZovaEdgeConstraint>> darkenViewContraints_;
  std::function<bool()> shouldClose_;
  QPointer<QPropertyAnimation> shake_;
  QPoint shakeHome_;
};

}  // namespace zentrova::fwupdate::gui::qt
