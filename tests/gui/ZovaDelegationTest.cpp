/*
 * Checks the bridge that carries the driver's events to the window. Six of the nine events reach
 * the delegate inside the call, while the UI update and the two version retries are posted and
 * arrive when the queue runs. The callbacks append a word to one shared list, so that list shows
 * both what arrived and in which order. Posted work looks up the delegate when it runs, so
 * clearing the delegate also silences work already queued.
 */
#include "gui/ZovaDelegation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Dispatcher.h"

namespace zentrova::fwupdate::gui {
namespace {

class DelegationTest : public ::testing::Test {
 protected:
  DelegationTest() {
    auto note = [this](const std::string& what) { return [this, what] { seen.push_back(what); }; };
    all.onDeviceAdded = note("added");
    all.onDeviceRemoved = note("removed");
    all.onUiShouldUpdate = note("ui");
    all.onWaitDialogShouldDisplay = [this](bool b) { seen.push_back(b ? "wait(1)" : "wait(0)"); };
    all.onRetryGetDeviceVersion = note("retry");
    all.onRetryGetDeviceVersionWithTimeOut = note("retryTimeout");
    all.onUpdateFailedWithError = [this](const std::string& e) {
      seen.push_back("failed(" + e + ")");
    };
    all.onShouldStopMiracastTimer = note("stopTimer");
    all.onRefreshCurrentView = note("refresh");
  }

  // Declared before the bridge, which is created from it.
  std::shared_ptr<platform::QueueDispatcher> queue = std::make_shared<platform::QueueDispatcher>();
  std::shared_ptr<ZovaDelegation> bridge = ZovaDelegation::Create(queue);
  ZovaImplementationDelegate all;
  std::vector<std::string> seen;
};

TEST_F(DelegationTest, ThreeEventsGoThroughTheQueueTheOthersArriveAtOnce) {
  bridge->setDelegate(&all);
  bridge->delegateOnDeviceAddedEvent();
  bridge->delegateOnDeviceRemovedEvent();
  bridge->delegateOnUiShouldUpdateEvent();
  bridge->delegateOnWaitDialogShouldDisplayEvent(true);
  bridge->delegateOnRetryGetDeviceVersionEvent();
  bridge->delegateOnRetryGetDeviceVersionWithTimeOutEvent();
  bridge->delegateOnUpdateFailedWithError("no power");
  bridge->delegateOnShouldStopMiracastTimer();
  bridge->delegateOnRefreshCurrentView();
  EXPECT_EQ(seen, (std::vector<std::string>{"added", "removed", "wait(1)", "failed(no power)",
                                            "stopTimer", "refresh"}));
  seen.clear();
  // RunPending returns how many pieces of work it ran, so 3 also proves that the six direct events
  // posted nothing.
  EXPECT_EQ(queue->RunPending(), 3u);
  EXPECT_EQ(seen, (std::vector<std::string>{"ui", "retry", "retryTimeout"}));
}

TEST_F(DelegationTest, PostedEventsReachTheDelegateOfTheMomentTheyRun) {
  bridge->setDelegate(&all);
  bridge->delegateOnUiShouldUpdateEvent();
  bridge->setDelegate(nullptr);  // the window went before the queue ran
  bridge->delegateOnRetryGetDeviceVersionEvent();
  queue->RunPending();
  EXPECT_TRUE(seen.empty());

  std::weak_ptr<ZovaDelegation> weak = bridge;
  bridge->setDelegate(&all);
  bridge->delegateOnUiShouldUpdateEvent();
  bridge.reset();  // the posted work keeps the bridge
  EXPECT_FALSE(weak.expired());
  queue->RunPending();
  EXPECT_EQ(seen, (std::vector<std::string>{"ui"}));
  // Running the work releases its reference, the last one left, so the bridge is not kept alive by
  // its own queue.
  EXPECT_TRUE(weak.expired());
}

TEST_F(DelegationTest, MissingCallbacksAndANullTextAreFine) {
  // One callback is set; the direct events (added, wait) and the posted one (ui) must skip their
  // empty callbacks instead of calling them.
  ZovaImplementationDelegate some;
  some.onUpdateFailedWithError = all.onUpdateFailedWithError;
  bridge->setDelegate(&some);
  bridge->delegateOnDeviceAddedEvent();
  bridge->delegateOnWaitDialogShouldDisplayEvent(false);
  bridge->delegateOnUiShouldUpdateEvent();
  // The null arrives as an empty text, hence "failed()" below.
  bridge->delegateOnUpdateFailedWithError(nullptr);
  queue->RunPending();
  EXPECT_EQ(seen, (std::vector<std::string>{"failed()"}));
}

}  // namespace
}  // namespace zentrova::fwupdate::gui
