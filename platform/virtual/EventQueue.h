#pragma once
// Hands a bus's arrivals and removals to its watchers, in order, on one internal thread.
#include <functional>
#include <memory>
#include <thread>

#include "platform/UsbHost.h"

namespace zentrova::platform::virtualbus {

class EventQueue {
 public:
  EventQueue();
  ~EventQueue();  // stops the thread; events not yet delivered are dropped
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // Events posted after this call reach `callback`. Destroying the result stops them and waits
  // for a running call of `callback` (unless it is destroyed from inside that call).
  std::unique_ptr<IUsbWatch> Watch(std::function<void(const UsbEvent&)> callback);
  void Post(UsbEvent event);
  // Returns once every event posted before the call has been delivered (at once when called
  // from a watcher's callback).
  void Flush();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace zentrova::platform::virtualbus
