#pragma once
// The window's background queue: work runs on a thread pool of its own, off the GUI thread.
#include <QThreadPool>

#include "gui/IZovaBackgroundQueue.h"

namespace zentrova::fwupdate::gui::qt {

class ZovaThreadPoolQueue : public IZovaBackgroundQueue {
 public:
  ZovaThreadPoolQueue();
  // Waits for the work that has started; work not yet started is dropped.
  ~ZovaThreadPoolQueue() override;
  ZovaThreadPoolQueue(const ZovaThreadPoolQueue&) = delete;
  ZovaThreadPoolQueue& operator=(const ZovaThreadPoolQueue&) = delete;

  void Run(std::function<void()> work) override;

 private:
  QThreadPool pool_;
};

}  // namespace zentrova::fwupdate::gui::qt
