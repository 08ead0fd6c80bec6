#include "gui/qt/ZovaMainQueue.h"

#include <QMetaObject>
#include <QThread>
#include <utility>

namespace zentrova::fwupdate::gui::qt {

ZovaMainQueue::ZovaMainQueue() : receiver_(new QObject()) {}

ZovaMainQueue::~ZovaMainQueue() {
  // The last holder may be a worker or the USB watch thread; a QObject goes on its own thread.
  if (receiver_->thread() == QThread::currentThread()) {
    delete receiver_;
  } else {
    receiver_->deleteLater();
  }
}

void ZovaMainQueue::Post(std::function<void()> work) {
  QMetaObject::invokeMethod(receiver_, std::move(work), Qt::QueuedConnection);
}

}  // namespace zentrova::fwupdate::gui::qt
