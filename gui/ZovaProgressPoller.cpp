#include "gui/ZovaProgressPoller.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace zentrova::fwupdate::gui {

// How many reads are under way, and whether they may still read the controller.
struct ZovaProgressPoller::Reads {
  std::mutex mutex;
  bool open = true;
  std::atomic<int> inFlight{0};
};

ZovaProgressPoller::ZovaProgressPoller(std::shared_ptr<platform::IDispatcher> mainQueue,
                                       std::shared_ptr<IZovaBackgroundQueue> background)
    : mainQueue_(std::move(mainQueue)),
      background_(std::move(background)),
      reads_(std::make_shared<Reads>()) {}

ZovaProgressPoller::~ZovaProgressPoller() { Close(); }

void ZovaProgressPoller::Close() {
  // A read under way finishes before the controller it reads goes.
  std::lock_guard<std::mutex> lock(reads_->mutex);
  reads_->open = false;
}

void ZovaProgressPoller::Poll(IUpdateController* controller, Apply apply) {
  if (controller == nullptr) return;
  // A fast timer must not queue reads faster than they come back.
  if (reads_->inFlight.load() >= kMaxReadsInFlight) return;
  ++reads_->inFlight;
  background_->Run(
      [reads = reads_, controller, mainQueue = mainQueue_, apply = std::move(apply)]() mutable {
        int current = -1;
        int total = -1;
        {
          std::lock_guard<std::mutex> lock(reads->mutex);
          if (!reads->open) {
            --reads->inFlight;
            return;
          }
          current = controller->GetCurrentOperationProgress();
          total = controller->GetTotalProgress();
        }
        mainQueue->Post([reads, apply = std::move(apply), current, total] {
          --reads->inFlight;
          bool open;
          {
            std::lock_guard<std::mutex> lock(reads->mutex);
            open = reads->open;
          }
          if (open) apply(current, total);
        });
      });
}

}  // namespace zentrova::fwupdate::gui
