#include "platform/virtual/EventQueue.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace zentrova::platform::virtualbus {

struct EventQueue::State {
  struct Watcher {
    std::function<void(const UsbEvent&)> callback;
    std::uint64_t since = 0;  // events after this sequence number
  };

  void Run();

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::pair<std::uint64_t, UsbEvent>> queue;
  std::uint64_t posted = 0;
  std::uint64_t delivered = 0;
  std::map<int, Watcher> watchers;
  int nextWatcher = 1;
  int running = 0;  // watcher whose callback runs now, 0 for none
  bool stop = false;
  std::thread thread;
};

namespace {

class QueueWatch : public IUsbWatch {
 public:
  QueueWatch(std::shared_ptr<void> keepAlive, std::function<void()> stop)
      : keepAlive_(std::move(keepAlive)), stop_(std::move(stop)) {}
  ~QueueWatch() override { stop_(); }

 private:
  // Keeps the state alive when the watch outlives the queue, so that stop_ can still lock its weak
  // reference.
  std::shared_ptr<void> keepAlive_;
  std::function<void()> stop_;
};

}  // namespace

void EventQueue::State::Run() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    changed.wait(lock, [&] { return stop || !queue.empty(); });
    if (stop) return;
    auto [sequence, event] = std::move(queue.front());
    queue.pop_front();
    // Ids are collected first because callbacks may add or remove watchers while the lock is
    // released.
    std::vector<int> targets;
    for (const auto& [id, watcher] : watchers) {
      // A watcher added when `posted` was 5 gets event 6 and later ones, but not events still
      // queued from before.
      if (watcher.since < sequence) targets.push_back(id);
    }
    for (int id : targets) {
      const auto watcher = watchers.find(id);
      if (watcher == watchers.end()) continue;  // stopped by an earlier callback
      // Copied, since the map entry can be erased while the callback runs without the lock.
      auto callback = watcher->second.callback;
      running = id;
      lock.unlock();
      callback(event);
      lock.lock();
      running = 0;
      // Wakes a watch destructor that waits for this callback to end.
      changed.notify_all();
      if (stop) return;
    }
    delivered = sequence;
    changed.notify_all();
  }
}

EventQueue::EventQueue() : state_(std::make_shared<State>()) {}

EventQueue::~EventQueue() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stop = true;
    // Moved out under the lock and joined without it, because the loop needs the mutex to see
    // `stop`.
    thread = std::move(state_->thread);
  }
  state_->changed.notify_all();
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();  // the last owner went away inside a callback; the loop ends by itself
  } else {
    thread.join();
  }
}

std::unique_ptr<IUsbWatch> EventQueue::Watch(std::function<void(const UsbEvent&)> callback) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  const int id = state_->nextWatcher++;
  state_->watchers[id] = State::Watcher{std::move(callback), state_->posted};
  if (!state_->thread.joinable() && !state_->stop) {
    state_->thread = std::thread([state = state_] { state->Run(); });
  }
  std::weak_ptr<State> weak = state_;
  return std::make_unique<QueueWatch>(state_, [weak, id] {
    const auto state = weak.lock();
    if (!state) return;
    std::unique_lock<std::mutex> stateLock(state->mutex);
    state->watchers.erase(id);
    if (state->thread.get_id() == std::this_thread::get_id()) return;
    state->changed.wait(stateLock, [&] { return state->running != id; });
  });
}

void EventQueue::Post(UsbEvent event) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // A dropped event takes no sequence number, so Flush does not wait for it.
    if (state_->stop || state_->watchers.empty()) return;  // nobody listens
    state_->queue.emplace_back(++state_->posted, std::move(event));
  }
  state_->changed.notify_all();
}

void EventQueue::Flush() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  if (state_->thread.get_id() == std::this_thread::get_id()) return;
  const std::uint64_t target = state_->posted;
  state_->changed.wait(lock, [&] { return state_->stop || state_->delivered >= target; });
}

}  // namespace zentrova::platform::virtualbus
