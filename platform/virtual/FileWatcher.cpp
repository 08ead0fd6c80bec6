/*
 * Watches the folder of a file with inotify and calls back on its own thread. A rename onto the
 * path puts a new inode there, which a watch on the old file would not follow, so the folder is
 * watched and events are filtered by name. The destructor wakes the thread through an eventfd and
 * joins it before closing the descriptors, so the callback must not destroy the watcher.
 */
#include "platform/virtual/FileWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace zentrova::platform::virtualbus {

FileWatcher::FileWatcher(const std::string& path, std::function<void()> changed)
    : changed_(std::move(changed)) {
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  name_ = slash == std::string::npos ? path : path.substr(slash + 1);
  inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (inotify_ < 0 || wake_ < 0 ||
      ::inotify_add_watch(inotify_, folder.c_str(),
                          IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE) < 0) {
    return;
  }
  thread_ = std::thread([this] { Run(); });
}

FileWatcher::~FileWatcher() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
    thread_.join();
  }
  if (inotify_ >= 0) ::close(inotify_);
  if (wake_ >= 0) ::close(wake_);
}

void FileWatcher::Run() {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Tested before the inotify events, so changes still pending at the stop are not reported.
    if (fds[1].revents != 0) return;
    bool ours = false;
    // Drains the non-blocking descriptor, so that a burst of events gives one call.
    for (;;) {
      const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t offset = 0; offset < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        if (event->len > 0 && name_ == event->name) ours = true;
        // Records vary in length: `len` covers the name and its padding.
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (ours) changed_();
  }
}

}  // namespace zentrova::platform::virtualbus
