// The flash store's batches: many changes make few saves, a waiting reader gets its save at
// once, a stop saves what is pending and nothing after, and a failure stays until told.
#include "platform/virtual/FlashStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>

namespace zentrova::platform::virtualbus {
namespace {

// A save that counts and fails while told to.
struct Saves {
  std::atomic<int> count{0};
  std::mutex mutex;
  std::string failure;
  std::string operator()() {
    ++count;
    std::lock_guard<std::mutex> lock(mutex);
    return failure;
  }
  void Fail(std::string why) {
    std::lock_guard<std::mutex> lock(mutex);
    failure = std::move(why);
  }
};

TEST(FlashStore, ManyChangesMakeOneSaveForTheReaderThatWaits) {
  Saves saves;
  FlashStore store([&] { return saves(); });
  store.WaitForSaves();  // nothing pending
  EXPECT_EQ(saves.count, 0);
  for (int i = 0; i < 1000; ++i) store.RequestSave();
  store.WaitForSaves();
  const int afterWait = saves.count;
  EXPECT_GE(afterWait, 1);
  // Far fewer saves than changes: the saver batches them (at most one per interval, and the
  // waiting reader's own), however slowly a loaded machine runs the loop.
  EXPECT_LT(afterWait, 100);
  store.WaitForSaves();  // nothing new
  EXPECT_EQ(saves.count, afterWait);
}

TEST(FlashStore, StopSavesWhatIsPendingAndNothingAfterwards) {
  Saves saves;
  FlashStore store([&] { return saves(); });
  store.RequestSave();
  store.Stop();
  EXPECT_EQ(saves.count, 1);
  store.RequestSave();
  store.WaitForSaves();
  store.Stop();
  EXPECT_EQ(saves.count, 1);
}

TEST(FlashStore, AFailureStaysUntilASaveSucceedsAndIsToldOnce) {
  Saves saves;
  FlashStore store([&] { return saves(); });
  EXPECT_EQ(store.TakeFault(), "");
  saves.Fail("disk full");
  store.SaveNow();
  EXPECT_EQ(store.UntoldFault(), "disk full");
  EXPECT_EQ(store.TakeFault(), "disk full");
  EXPECT_EQ(store.UntoldFault(), "");  // told
  store.SaveNow();                     // the same failure again is nothing new
  EXPECT_EQ(store.UntoldFault(), "");
  EXPECT_EQ(store.TakeFault(), "disk full");
  saves.Fail("read-only");
  store.SaveNow();
  EXPECT_EQ(store.UntoldFault(), "read-only");
  saves.Fail("");
  store.SaveNow();
  EXPECT_EQ(store.UntoldFault(), "");
  EXPECT_EQ(store.TakeFault(), "");
}

}  // namespace
}  // namespace zentrova::platform::virtualbus
