/*
 * Queues work from any thread for the thread that drains it, and keeps one current dispatcher per
 * thread, so work is drained only where its owner asks for it.
 */
#include "platform/Dispatcher.h"

namespace zentrova::platform {

void QueueDispatcher::Post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(work));
  }
  ready_.notify_all();
}

std::size_t QueueDispatcher::RunPending() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taking the whole batch lets work run unlocked, so it can post more without deadlock; that
    // waits for the next call.
    batch.swap(queue_);
  }
  for (auto& work : batch) work();
  return batch.size();
}

std::size_t QueueDispatcher::WaitAndRunPending(std::chrono::milliseconds timeout) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait_for(lock, timeout, [this] { return !queue_.empty(); });
  }
  return RunPending();
}

namespace {
thread_local std::shared_ptr<IDispatcher> currentDispatcher;
}

std::shared_ptr<IDispatcher> CurrentDispatcher() {
  if (!currentDispatcher) currentDispatcher = std::make_shared<QueueDispatcher>();
  return currentDispatcher;
}

void SetCurrentDispatcher(std::shared_ptr<IDispatcher> dispatcher) {
  currentDispatcher = std::move(dispatcher);
}

}  // namespace zentrova::platform
