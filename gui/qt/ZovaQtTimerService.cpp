#include "gui/qt/ZovaQtTimerService.h"

#include <QTimer>
#include <algorithm>
#include <memory>
#include <utility>

namespace zentrova::fwupdate::gui::qt {

namespace {

// The QTimer whose timeout handler runs now on this thread.
thread_local const QTimer* firing = nullptr;

class ZovaQtTimer : public IZovaTimer {
 public:
  ZovaQtTimer(std::chrono::milliseconds interval, bool repeats, std::function<void()> fire)
      : timer_(new QTimer()) {
    timer_->setSingleShot(!repeats);
    timer_->setInterval(std::max(interval, ZovaQtTimerService::kMinimumPeriod));
    QObject::connect(timer_, &QTimer::timeout, timer_, [this, fire = std::move(fire)] {
      if (timer_->isSingleShot()) valid_ = false;
      const QTimer* outer = std::exchange(firing, timer_);
      // The handler may drop this timer: nothing of it is touched afterwards.
      fire();
      firing = outer;
    });
    timer_->start();
  }
  ~ZovaQtTimer() override {
    timer_->stop();
    // Dropped from inside its own timeout, the QTimer goes once the handler has returned.
    if (timer_ == firing) {
      timer_->deleteLater();
    } else {
      delete timer_;
    }
  }
  ZovaQtTimer(const ZovaQtTimer&) = delete;
  ZovaQtTimer& operator=(const ZovaQtTimer&) = delete;

  void Invalidate() override {
    valid_ = false;
    timer_->stop();
  }
  bool IsValid() const override { return valid_; }

 private:
  QTimer* timer_;
  bool valid_ = true;
};

}  // namespace

ZovaQtTimerService::ZovaQtTimerService() : context_(new QObject()) {}

ZovaQtTimerService::~ZovaQtTimerService() { delete context_; }

std::unique_ptr<IZovaTimer> ZovaQtTimerService::StartTimer(std::chrono::milliseconds interval,
                                                           bool repeats,
                                                           std::function<void()> fire) {
  return std::make_unique<ZovaQtTimer>(interval, repeats, std::move(fire));
}

void ZovaQtTimerService::RunAfter(std::chrono::milliseconds delay, std::function<void()> work) {
  QTimer::singleShot(delay, context_, std::move(work));
}

}  // namespace zentrova::fwupdate::gui::qt
