#pragma once
// The camera chip's download channel as the two firmware tasks drive it: start command, the
// image in 32-byte pieces, status reads and the reboot request.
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

// Writes one AITXU_SET_MMP command; logs the set-failure text on failure.
bool AitSendCommand(uvc::IUvcDevice& device, const MmpCommand& command, const TaskLog& log);

// Reads AITXU_GET_MMP_RESULT once. `status` is byte 0 of a non-empty reply; `result` tells
// how the transfer went (an empty reply is reported as a failure with the transfer's result).
bool AitReadStatus(uvc::IUvcDevice& device, std::uint8_t& status, util::Result& result);

// Logs the status read-failure text for `result`.
void LogStatusReadFailure(const util::Result& result, const TaskLog& log);

// Sends `command` and checks that the camera accepted it (status 0x00).
bool AitInitiateUpdate(uvc::IUvcDevice& device, const MmpCommand& command, const TaskLog& log);

// Sends `image` from `offset` to its end in 32-byte pieces, the last one zero-padded, and calls
// `report(offset + bytes sent, image size)` after each piece. Logs the start and end of the send.
bool AitSendImage(uvc::IUvcDevice& device, std::span<const unsigned char> image, std::size_t offset,
                  const std::function<void(int done, int total)>& report, const TaskLog& log);

// Asks the camera to restart; a failure is only logged.
void RebootDevice(uvc::IUvcDevice& device, const TaskLog& log);

// A failed step: logs its text at error level, keeps its error code and answers false.
using StepFailure = std::function<bool(const std::string& message, int code)>;

// The download once the image is checked: `start`, the image from `offset` (progress 2..57),
// `finalize` (57..92) and the reboot. Both firmware tasks run it; they differ in the start
// command, where their payload begins and how they wait for the finalization.
bool AitRunDownload(uvc::IUvcDevice& device, int& progress, std::span<const unsigned char> image,
                    std::size_t offset, const MmpCommand& start,
                    const std::function<bool(const ActionProgress&)>& finalize,
                    const StepFailure& fail, const TaskLog& log);

}  // namespace zentrova::fwupdate::backend
