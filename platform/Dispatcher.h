#pragma once
// Runs posted work on one owner thread. The PnP provider delivers events through the dispatcher
// of the thread that created it; a window installs one bound to its event loop.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace zentrova::platform {

class IDispatcher {
 public:
  virtual ~IDispatcher() = default;
  // Safe from any thread; the work runs later on the owner thread, in posting order.
  virtual void Post(std::function<void()> work) = 0;
};

// A plain queue that the owner drains itself (console programs and tests).
class QueueDispatcher : public IDispatcher {
 public:
  void Post(std::function<void()> work) override;
  // Runs what is queued now; returns how many ran.
  std::size_t RunPending();
  // Waits up to `timeout` for work, then runs what is queued; returns how many ran.
  std::size_t WaitAndRunPending(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
};

// The calling thread's dispatcher; a QueueDispatcher is made on first use when none was set.
std::shared_ptr<IDispatcher> CurrentDispatcher();
void SetCurrentDispatcher(std::shared_ptr<IDispatcher> dispatcher);

}  // namespace zentrova::platform
