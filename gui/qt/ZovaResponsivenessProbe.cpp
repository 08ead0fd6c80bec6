/*
 * Samples the controller's current page on a timer and uses the change since the previous tick to
 * start, continue or end a measurement. Times are added when the update page is left, ticks and
 * gaps as they happen, and several updates add up. The destructor prints the totals.
 */
#include "gui/qt/ZovaResponsivenessProbe.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "gui/ZovaWindowController.h"

namespace zentrova::fwupdate::gui::qt {

namespace {

// Seconds as a fraction: 2 s and 500000000 ns give 2.5. A clock that cannot be read gives 0.
double CpuSeconds(clockid_t clock) {
  timespec now{};
  if (clock_gettime(clock, &now) != 0) return 0;
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

ZovaResponsivenessProbe::ZovaResponsivenessProbe(const ZovaWindowController& window)
    : window_(window) {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(kPeriod);
  connect(&timer_, &QTimer::timeout, this, &ZovaResponsivenessProbe::Tick);
  timer_.start();
}

ZovaResponsivenessProbe::~ZovaResponsivenessProbe() {
  timer_.stop();
  std::fprintf(stderr, "%s\n", Report().c_str());
}

bool ZovaResponsivenessProbe::Wanted() {
  const char* value = std::getenv(kEnvironment);
  return value != nullptr && *value != '\0';
}

void ZovaResponsivenessProbe::Tick() {
  const auto now = std::chrono::steady_clock::now();
  const bool updating = window_.currentView() == kUpdateInProgressPage;
  // The first tick on the page only notes the starting values, so time before the update does not
  // count as a gap.
  if (updating && !measuring_) {
    measuring_ = true;
    started_ = now;
    processCpuStart_ = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    threadCpuStart_ = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  } else if (updating) {
    ++ticks_;
    // With ticks due every 5 ms, an event loop held up for 80 ms shows as a gap of about 80.
    const std::chrono::duration<double, std::milli> gap = now - last_;
    if (gap > longestGap_) longestGap_ = gap;
  } else if (measuring_) {
    measuring_ = false;
    updateTime_ += now - started_;
    processCpu_ += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processCpuStart_;
    threadCpu_ += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadCpuStart_;
  }
  // Set on every path, so a gap always reaches back to the tick just before.
  last_ = now;
}

std::string ZovaResponsivenessProbe::Report() const {
  char line[320];
  std::snprintf(line, sizeof(line),
                "GUI probe: update page shown %.1f s; %d ticks of %lld ms, longest gap between "
                "two %.1f ms; CPU time during the update: process %.2f s, GUI thread %.2f s",
                updateTime_.count(), ticks_, static_cast<long long>(kPeriod.count()),
                longestGap_.count(), processCpu_, threadCpu_);
  return line;
}

}  // namespace zentrova::fwupdate::gui::qt
