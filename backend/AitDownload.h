#pragma once
// The camera chip's download channel as the two firmware tasks drive it: start command, the
// image in 32-byte pieces, the finalize command and its status poll, and the reboot request.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "backend/ExtensionUnits.h"
#include "backend/TaskLog.h"
#include "base/Result.h"
#include "core/UpdateTask.h"
#include "device/IUvcDevice.h"

namespace zentrova::fwupdate::backend {

// How a task waits for the camera to finalize: a pause before the finalize command, a wait
// before every status read, and how often a failed status transfer is tried again (each try
// after another wait). The thresholds of the poll (progress, settle, timeout) are the same for
// every task; see AitFinalizeUpdate.
struct FinalizePoll {
  int commandPauseMs;
  int intervalMs;
  int statusReadRetries;
};

// What sets one firmware download apart from the other.
struct AitDownloadPlan {
  MmpCommand start;
  MmpCommand finalize;
  std::size_t payloadOffset;  // the bytes before it stay on the host
  FinalizePoll poll;
};

// Writes one AITXU_SET_MMP command; logs the set-failure text on failure.
bool AitSendCommand(uvc::IUvcDevice& device, const MmpCommand& command, const TaskLog& log);

// Reads AITXU_GET_MMP_RESULT once. `status` is byte 0 of a non-empty reply; `result` tells
// how the transfer went (an empty reply is reported as a failure with the transfer's result).
bool AitReadStatus(uvc::IUvcDevice& device, std::uint8_t& status, util::Result& result);

// Sends `command` and checks that the camera accepted it (status 0x00).
bool AitInitiateUpdate(uvc::IUvcDevice& device, const MmpCommand& command, const TaskLog& log);

// Sends `image` from `offset` to its end in 32-byte pieces, the last one zero-padded, and calls
// `report(offset + bytes sent, image size)` after each piece. Logs the start and end of the send.
bool AitSendImage(uvc::IUvcDevice& device, std::span<const unsigned char> image, std::size_t offset,
                  const std::function<void(int done, int total)>& report, const TaskLog& log);

// Sends `command` and polls the status as `poll` says until the camera reports done (0x00),
// failure (0x82), a status read fails, or the poll times out. `step` follows the time polled.
bool AitFinalizeUpdate(uvc::IUvcDevice& device, const MmpCommand& command, const FinalizePoll& poll,
                       const ActionProgress& step, const TaskLog& log);

// Asks the camera to restart; false, after logging why, when the request fails (the reboot
// unit is missing or the camera refuses): the new firmware then does not run.
bool RebootDevice(uvc::IUvcDevice& device, const TaskLog& log);

// The download once the image is checked: start, the payload (progress 2..57), finalize
// (57..92) and the reboot that runs the new firmware. A failed step ends it through `fail` with
// its text and code; a failed reboot counts as a failed finalization.
bool AitRunDownload(uvc::IUvcDevice& device, int& progress, std::span<const unsigned char> image,
                    const AitDownloadPlan& plan, const StepFailure& fail, const TaskLog& log);

}  // namespace zentrova::fwupdate::backend
