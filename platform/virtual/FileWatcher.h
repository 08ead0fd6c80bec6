#pragma once
// Tells when another writer replaced or rewrote a file (inotify on its folder, one thread).
#include <functional>
#include <string>
#include <thread>

namespace zentrova::platform::virtualbus {

class FileWatcher {
 public:
  // Calls `changed` on its thread after each completed write, rename onto or removal of `path`.
  FileWatcher(const std::string& path, std::function<void()> changed);
  ~FileWatcher();  // stops and waits for the thread
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // False when the folder could not be watched (then no calls come).
  bool Active() const { return thread_.joinable(); }

 private:
  void Run();

  std::string name_;
  std::function<void()> changed_;
  int inotify_ = -1;
  int wake_ = -1;  // eventfd that ends the thread
  std::thread thread_;
};

}  // namespace zentrova::platform::virtualbus
