#include "platform/virtual/DownloadChannel.h"

#include <algorithm>

namespace zentrova::platform::virtualbus {

namespace {

constexpr std::uint8_t kStartVideo[8] = {1, 0, 0, 1, 0, 0, 0, 0};
constexpr std::uint8_t kFinalizeVideo[8] = {1, 1, 0, 0, 0, 0, 0, 0};
constexpr std::uint8_t kStartBle[8] = {1, 2, 0, 0, 0, 0, 0, 0};
constexpr std::uint8_t kFinalizeBle[8] = {1, 3, 0, 0, 0, 0, 0, 0};

}  // namespace

bool DownloadChannel::Command(const std::uint8_t* command) {
  auto is = [command](const std::uint8_t* known) { return std::equal(known, known + 8, command); };
  const bool startVideo = is(kStartVideo);
  if (startVideo || is(kStartBle)) {
    const Channel start = startVideo ? Channel::Video : Channel::Ble;
    received_ = DownloadDigest{};
    if (state_.faults.rejectStart.count(start) != 0) {
      phase_ = Phase::Idle;
      status_ = mmpstatus::kBusy;
      return true;
    }
    phase_ = Phase::Receiving;
    channel_ = start;
    status_ = mmpstatus::kOk;
    return true;
  }
  if (is(kFinalizeVideo)) {
    Finalize(Channel::Video);
    return true;
  }
  if (is(kFinalizeBle)) {
    Finalize(Channel::Ble);
    return true;
  }
  return false;
}

bool DownloadChannel::Receive(const std::uint8_t* chunk, std::size_t size) {
  if (phase_ != Phase::Receiving) return false;
  received_.Add(chunk, size);
  ++chunks_;
  ++chunksSinceBoot_;
  return true;
}

void DownloadChannel::Finalize(Channel finalized) {
  // A finalize without an open download, or for the other channel, fails at once, with no busy
  // polls or status faults. A second finalize of the same download also ends here, because the
  // first one left Receiving.
  if (phase_ != Phase::Receiving || channel_ != finalized) {
    phase_ = Phase::Failed;
    status_ = mmpstatus::kFailed;
    return;
  }
  // Recorded for a finalize that will fail or never end as well. HexDigest closes the hash, so it
  // may run once per download; leaving Receiving below ensures that.
  state_.lastDownload = LastDownload{finalized, received_.Size(), received_.HexDigest()};
  FinalizeBehaviour behaviour;
  if (const auto configured = state_.faults.finalize.find(finalized);
      configured != state_.faults.finalize.end()) {
    behaviour = configured->second;
  }
  outcome_ = behaviour.result;
  // The chip takes no unsigned main firmware.
  if (finalized == Channel::Video && !received_.Signed() && outcome_ == FinalizeResult::Done) {
    outcome_ = FinalizeResult::Fail;
  }
  busyLeft_ = behaviour.busyPolls;
  statusFailuresLeft_ = state_.faults.statusReadFailures;
  phase_ = Phase::Finalizing;
  status_ = mmpstatus::kBusy;
}

std::optional<std::uint8_t> DownloadChannel::ReadStatus() {
  ++statusReads_;
  if (phase_ != Phase::Finalizing) return status_;
  if (statusFailuresLeft_ > 0) {
    --statusFailuresLeft_;
    return std::nullopt;
  }
  if (busyLeft_ > 0) {
    --busyLeft_;
    return mmpstatus::kBusy;
  }
  switch (outcome_) {
    case FinalizeResult::Never: return mmpstatus::kBusy;
    case FinalizeResult::Fail:
      phase_ = Phase::Failed;
      status_ = mmpstatus::kFailed;
      break;
    case FinalizeResult::Done:
      phase_ = Phase::Done;
      status_ = mmpstatus::kOk;
      Stage();
      break;
  }
  return status_;
}

void DownloadChannel::Stage() {
  const auto marker = received_.VersionMarker();
  if (channel_ == Channel::Video) {
    stagedVideo_ = marker ? ParseVideoVersion(*marker) : std::nullopt;
    // An image without a readable marker still stages 0.0.0, so Boot replaces the installed
    // version in that case too.
    if (!stagedVideo_) stagedVideo_ = VideoVersion{};
  } else {
    stagedBle_ = marker ? ParseBleVersion(*marker) : std::nullopt;
    if (!stagedBle_) stagedBle_ = BleVersion{};
  }
}

void DownloadChannel::DiscardStaged() {
  stagedVideo_.reset();
  stagedBle_.reset();
}

void DownloadChannel::Boot() {
  // A channel with nothing staged keeps its installed version.
  if (stagedVideo_) state_.video = *stagedVideo_;
  if (stagedBle_) state_.ble = *stagedBle_;
  DiscardStaged();
  phase_ = Phase::Idle;
  status_ = mmpstatus::kOk;
  received_ = DownloadDigest{};
  chunksSinceBoot_ = 0;
}

}  // namespace zentrova::platform::virtualbus
