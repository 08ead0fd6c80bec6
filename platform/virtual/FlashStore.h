#pragma once
// When the virtual cameras' flash goes back to the scenario file: EEPROM writes come byte by
// byte and are saved in batches on a saver thread, at most every kSaveInterval; a reader that
// waits gets them at once, and what is pending when the store stops is saved then. It also
// keeps why the last save failed until someone is told.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zentrova::platform::virtualbus {

class FlashStore {
 public:
  static constexpr auto kSaveInterval = std::chrono::milliseconds(100);

  // `save` writes what the cameras hold now and says why it could not ("" when it could); one
  // save runs at a time.
  explicit FlashStore(std::function<std::string()> save) : save_(std::move(save)) {}
  // Stops.
  ~FlashStore();
  FlashStore(const FlashStore&) = delete;
  FlashStore& operator=(const FlashStore&) = delete;

  // A change to save with the next batch (the saver thread starts with the first one).
  void RequestSave();
  // Saves now, on the calling thread.
  void SaveNow();
  // Saves a pending batch now and waits for a save under way; nothing on the saver thread.
  void WaitForSaves();
  // Stops the saver, then saves what is still pending. No batch is saved afterwards.
  void Stop();

  // Why the last save failed ("" after one that succeeded), once every save under way is
  // through; counts as told.
  std::string TakeFault();
  // The failure nobody was told of ("" when there is none).
  std::string UntoldFault();

 private:
  void RunSaver();
  // Saves the pending batch with `lock` (of saveMutex_) let go meanwhile.
  void SaveBatch(std::unique_lock<std::mutex>& lock);

  std::function<std::string()> save_;
  std::mutex fileMutex_;  // one save at a time
  std::mutex saveMutex_;
  std::condition_variable saveChanged_;
  bool dirty_ = false;
  bool saving_ = false;
  bool stop_ = false;
  std::chrono::steady_clock::time_point lastSave_;
  std::thread saver_;
  // Guarded by faultMutex_.
  std::mutex faultMutex_;
  std::string fault_;
  bool faultTold_ = false;
};

}  // namespace zentrova::platform::virtualbus
