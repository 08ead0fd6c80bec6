/*
 * Hands work to a private thread pool, so destruction waits for this queue's tasks alone.
 */
#include "gui/qt/ZovaThreadPoolQueue.h"

#include <utility>

namespace zentrova::fwupdate::gui::qt {

ZovaThreadPoolQueue::ZovaThreadPoolQueue() {
  pool_.setObjectName(QStringLiteral("ZovaBackground"));
}

ZovaThreadPoolQueue::~ZovaThreadPoolQueue() {
  // Cleared first, or waitForDone would also wait for everything still queued.
  pool_.clear();
  pool_.waitForDone();
}

void ZovaThreadPoolQueue::Run(std::function<void()> work) { pool_.start(std::move(work)); }

}  // namespace zentrova::fwupdate::gui::qt
