#pragma once
// The window's main queue: work posted from any thread runs as a queued call on the GUI thread,
// in posting order, inside Qt's event loop.
#include <QObject>
#include <QPointer>
#include <functional>

#include "platform/Dispatcher.h"

namespace zentrova::fwupdate::gui::qt {

class ZovaMainQueue : public platform::IDispatcher {
 public:
  // Binds to the calling thread, which must run Qt's event loop.
  ZovaMainQueue();
  // Work still queued is dropped.
  ~ZovaMainQueue() override;
  ZovaMainQueue(const ZovaMainQueue&) = delete;
  ZovaMainQueue& operator=(const ZovaMainQueue&) = delete;

  void Post(std::function<void()> work) override;

 private:
  QObject* receiver_;
};

}  // namespace zentrova::fwupdate::gui::qt
