#include "platform/virtual/FlashStore.h"

#include <utility>

namespace zentrova::platform::virtualbus {

FlashStore::~FlashStore() { Stop(); }

void FlashStore::RequestSave() {
  std::lock_guard<std::mutex> lock(saveMutex_);
  if (stop_) return;
  dirty_ = true;
  if (!saver_.joinable()) saver_ = std::thread([this] { RunSaver(); });
  saveChanged_.notify_all();
}

void FlashStore::SaveNow() {
  std::lock_guard<std::mutex> fileLock(fileMutex_);
  std::string error = save_();
  std::lock_guard<std::mutex> lock(faultMutex_);
  if (error.empty()) {
    fault_.clear();
    return;
  }
  // Kept until a later save succeeds: that one holds these changes too. The same failure again
  // is nothing new to tell.
  if (error != fault_) faultTold_ = false;
  fault_ = std::move(error);
}

void FlashStore::SaveBatch(std::unique_lock<std::mutex>& lock) {
  dirty_ = false;
  saving_ = true;
  lock.unlock();
  SaveNow();
  lock.lock();
  saving_ = false;
  saveChanged_.notify_all();
}

void FlashStore::RunSaver() {
  std::unique_lock<std::mutex> lock(saveMutex_);
  for (;;) {
    saveChanged_.wait(lock, [&] { return stop_ || dirty_; });
    if (stop_) return;
    saveChanged_.wait_until(lock, lastSave_ + kSaveInterval, [&] { return stop_; });
    if (stop_) return;
    if (!dirty_) continue;  // WaitForSaves saved it meanwhile
    SaveBatch(lock);
    lastSave_ = std::chrono::steady_clock::now();
  }
}

void FlashStore::Stop() {
  bool pending;
  {
    std::lock_guard<std::mutex> lock(saveMutex_);
    if (stop_ && !saver_.joinable()) return;
    stop_ = true;
    pending = dirty_;
    dirty_ = false;
  }
  saveChanged_.notify_all();
  if (saver_.joinable()) saver_.join();
  if (pending) SaveNow();
}

void FlashStore::WaitForSaves() {
  std::unique_lock<std::mutex> lock(saveMutex_);
  if (saver_.joinable() && saver_.get_id() == std::this_thread::get_id()) return;
  if (dirty_ && !stop_) {
    // Whoever waits wants FILE now, not at the next batch.
    SaveBatch(lock);
  }
  saveChanged_.wait(lock, [&] { return !saving_; });
}

std::string FlashStore::TakeFault() {
  WaitForSaves();
  // A save from a camera's reboot runs on the thread that rebooted it, outside the saver.
  std::lock_guard<std::mutex> fileLock(fileMutex_);
  std::lock_guard<std::mutex> lock(faultMutex_);
  faultTold_ = true;
  return fault_;
}

std::string FlashStore::UntoldFault() {
  std::lock_guard<std::mutex> lock(faultMutex_);
  return faultTold_ ? std::string() : fault_;
}

}  // namespace zentrova::platform::virtualbus
