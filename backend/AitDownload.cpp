/*
 * Writes a firmware image to a camera through UVC controls. AitRunDownload sets the order: a start
 * command that the camera must accept, the image in pieces of fixed size, a finalize command
 * polled until the camera gives a verdict, and a reboot request. Each step runs only if the one
 * before it succeeded, and the first failure ends the download through `fail` with an error code.
 * The steps share one progress number, which is set to 2, 57 and 92 on the way.
 */
#include "backend/AitDownload.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "backend/CameraTask.h"
#include "base/Clock.h"
#include "base/ErrorCode.h"

namespace zentrova::fwupdate::backend {

namespace errorcode = util::errorcode;

namespace {

// The finalize poll counts the time it has waited since the finalize command. Progress follows
// that time on a 15 s scale for the status reads that come by 13.5 s; when the first poll
// already says done, the camera gets 8 s more to settle, which the progress shows only when the
// poll came by 5.5 s; a camera still busy after 120 s of polling has timed out.
constexpr int kFinalizeProgressScaleMs = 15000;
constexpr int kFinalizeProgressUntilMs = 13499;
constexpr int kFirstPollSettleMs = 8000;
// 5499 + 8000 = 13499, so progress after settling stays within the same limit as during polling.
constexpr int kSettleProgressUntilMs = 5499;
// One above 120000, so a poll at exactly 120 s may still be followed by another. With an interval
// of 500 ms, a camera busy at 120000 is asked again and one busy at 120500 has timed out.
constexpr int kFinalizeTimeoutMs = 120001;

void LogStatusReadFailure(const util::Result& result, const TaskLog& log) {
  log(GetFailureText(AITXU_GET_MMP_RESULT) + result.ToString(), util::LogLevel::Error);
}

}  // namespace

bool AitSendCommand(uvc::IUvcDevice& device, const MmpCommand& command, const TaskLog& log) {
  const std::vector<std::uint8_t> bytes(command.begin(), command.end());
  const util::Result result =
      device.SetXuControl(*AITXU_SET_MMP.unit, AITXU_SET_MMP.selector, bytes);
  if (!result) {
    log(SetFailureText(AITXU_SET_MMP) + result.ToString(), util::LogLevel::Error);
    return false;
  }
  return true;
}

bool AitReadStatus(uvc::IUvcDevice& device, std::uint8_t& status, util::Result& result) {
  std::vector<std::uint8_t> reply;
  result = device.GetXuControl(*AITXU_GET_MMP_RESULT.unit, AITXU_GET_MMP_RESULT.selector, reply);
  // False covers two cases that callers can tell apart by `result`: a failed transfer leaves it
  // false, a reply that is too short leaves it true.
  if (!result || reply.size() < AITXU_GET_MMP_RESULT.length) return false;
  status = reply[0];
  return true;
}

bool AitInitiateUpdate(uvc::IUvcDevice& device, const MmpCommand& command, const TaskLog& log) {
  if (!AitSendCommand(device, command, log)) return false;
  std::uint8_t status = 0;
  util::Result result(false);
  if (!AitReadStatus(device, status, result)) {
    LogStatusReadFailure(result, log);
    return false;
  }
  // Stricter than the finalize poll: here every status but OK ends the update, with no second
  // read.
  if (status != kMmpStatusOk) {
    log("Device rejected firmware update initialization.", util::LogLevel::Error);
    return false;
  }
  return true;
}

bool AitSendImage(uvc::IUvcDevice& device, std::span<const unsigned char> image, std::size_t offset,
                  const std::function<void(int done, int total)>& report, const TaskLog& log) {
  log("Sending firmware image data ...", util::LogLevel::Info);
  // Progress takes ints; an image beyond their range is reported in coarser units.
  const std::size_t unit = image.size() / 0x7FFFFFFF + 1;
  // An image of 3,221,225,472 bytes gets unit 2 and total 1,610,612,736, which fits an int.
  const int total = static_cast<int>(image.size() / unit);

  // One buffer for every piece: the image is never copied.
  std::vector<std::uint8_t> piece(kFirmwareChunkSize);
  // Starts at the payload offset, so what lies before it is not sent. An offset at or past the end
  // sends no piece.
  for (std::size_t at = std::min(offset, image.size()); at < image.size();
       at += kFirmwareChunkSize) {
    const std::size_t length = std::min(kFirmwareChunkSize, image.size() - at);
    // The buffer still holds the previous piece, so the tail of a short last one is zeroed; the
    // control is written at full chunk size each time.
    if (length < kFirmwareChunkSize) std::fill(piece.begin(), piece.end(), 0);
    std::memcpy(piece.data(), image.data() + at, length);
    const util::Result result =
        device.SetXuControl(*AITXU_SET_FW_DATA.unit, AITXU_SET_FW_DATA.selector, piece);
    if (!result) {
      log(SetFailureText(AITXU_SET_FW_DATA) + result.ToString(), util::LogLevel::Error);
      return false;
    }
    // Counts image bytes without the padding, so the last report equals the total. The skipped
    // offset counts as done.
    if (total >= 1) report(static_cast<int>((at + length) / unit), total);
  }
  log("Done sending firmware image data.", util::LogLevel::Info);
  return true;
}

bool AitFinalizeUpdate(uvc::IUvcDevice& device, const MmpCommand& command, const FinalizePoll& poll,
                       const ActionProgress& step, const TaskLog& log) {
  log("Finalizing firmware update ...", util::LogLevel::Info);
  // This pause is not part of `waited`, which starts at zero after the command.
  if (poll.commandPauseMs > 0) util::SleepFor(std::chrono::milliseconds(poll.commandPauseMs));
  if (!AitSendCommand(device, command, log)) return false;

  int waited = 0;
  const auto wait = [&] {
    util::SleepFor(std::chrono::milliseconds(poll.intervalMs));
    // The timeout rests on this sum of intervals, not on a clock, so the interval must be above
    // zero and the time spent in transfers is not counted.
    waited += poll.intervalMs;
    if (waited <= kFinalizeProgressUntilMs) step.Update(waited, kFinalizeProgressScaleMs);
  };
  for (bool first = true;; first = false) {
    std::uint8_t status = 0;
    util::Result result(false);
    wait();
    bool read = AitReadStatus(device, status, result);
    // Only a failed transfer is tried again; an empty reply is answered at once.
    for (int retry = 0; !read && !result && retry < poll.statusReadRetries; ++retry) {
      // Retries wait a full interval as well, which moves the progress and counts towards the
      // timeout.
      wait();
      read = AitReadStatus(device, status, result);
    }
    if (!read) {
      LogStatusReadFailure(result, log);
      return false;
    }
    // A status that is neither failed nor OK means the camera is still busy, and the loop goes on.
    if (status == kMmpStatusFailed) {
      log("Device returned firmware update failure during finalization.", util::LogLevel::Error);
      return false;
    }
    if (status == kMmpStatusOk) {
      if (first) {
        util::SleepFor(std::chrono::milliseconds(kFirstPollSettleMs));
        // A first verdict at 500 ms moves the progress to 8500 of 15000. With retries before it,
        // `waited` may be past the limit, and the progress then stays put.
        if (waited <= kSettleProgressUntilMs)
          step.Update(waited + kFirstPollSettleMs, kFinalizeProgressScaleMs);
      }
      log("Firmware update finalized.", util::LogLevel::Info);
      return true;
    }
    // Tested after the status, so a camera that finishes on the last poll still succeeds.
    if (waited >= kFinalizeTimeoutMs) {
      log("Timeout waiting for device to finalize firmware update.", util::LogLevel::Error);
      return false;
    }
  }
}

bool RebootDevice(uvc::IUvcDevice& device, const TaskLog& log) {
  const std::vector<std::uint8_t> bytes(kRebootPayload.begin(), kRebootPayload.end());
  const util::Result result =
      device.SetXuControl(*REBOOT_CONTROL.unit, REBOOT_CONTROL.selector, bytes);
  if (!result) log("Unable to reboot device: " + result.ToString(), util::LogLevel::Error);
  // True means that the request was accepted, not that the camera has come back.
  return static_cast<bool>(result);
}

bool AitRunDownload(uvc::IUvcDevice& device, int& progress, std::span<const unsigned char> image,
                    const AitDownloadPlan& plan, const StepFailure& fail, const TaskLog& log) {
  if (!AitInitiateUpdate(device, plan.start, log)) {
    return fail("Unable to update video device: Initiation failed.",
                errorcode::kVideoDeviceInitFail);
  }

  StoreProgress(progress, 2);
  const ActionProgress send{&progress, 55, 2};
  const bool sent = AitSendImage(
      device, image, plan.payloadOffset, [&](int done, int total) { send.Update(done, total); },
      log);
  // Stored on failure too, before `sent` is judged, so progress stands at 2 + 55 = 57 either way.
  StoreProgress(progress, send.offset + send.span);
  if (!sent) {
    return fail("Unable to update video device: Failed to send image data.",
                errorcode::kVideoDeviceSendDataFail);
  }

  const ActionProgress finalizing{&progress, 35, 57};
  // Takes over at 57, where sending ended, and covers the next 35, up to 92.
  const bool finalized = AitFinalizeUpdate(device, plan.finalize, plan.poll, finalizing, log);
  StoreProgress(progress, finalizing.offset + finalizing.span);
  if (!finalized) {
    return fail("Unable to update video device: Finalization failed.",
                errorcode::kVideoDeviceFinalizeFail);
  }

  if (!RebootDevice(device, log)) {
    // Shares the finalize error code; only the message tells a failed reboot from a failed
    // finalization.
    return fail("Unable to update video device: Reboot failed.",
                errorcode::kVideoDeviceFinalizeFail);
  }
  return true;
}

}  // namespace zentrova::fwupdate::backend
