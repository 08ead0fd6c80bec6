#pragma once
// Steps the three camera tasks share: opening the camera, the dry run, and the progress word
// that the worker writes while other threads poll it.
#include <atomic>
#include <memory>
#include <vector>

#include "backend/TaskLog.h"
#include "core/IImageProvider.h"
#include "device/IUvcDevice.h"

namespace zentrova::fwupdate::backend {

// The maker's camera (product 0x0881) not attached below one of the excluded hubs. Logs
// whether it was found.
std::unique_ptr<uvc::IUvcDevice> OpenCamera(const TaskLog& log);

inline void StoreProgress(int& progress, int value) { std::atomic_ref<int>(progress).store(value); }
inline int LoadProgress(int& progress) { return std::atomic_ref<int>(progress).load(); }

// Fetches the whole image of a firmware task. Answers -1, or the error code of the failure
// (122 no provider, 123 unreadable or empty image) after logging it at error level.
int FetchFirmwareImage(const IImageProvider* provider, std::vector<unsigned char>& image, const TaskLog& log);

// Ten steps of one second, each adding up to 20 to `progress` (capped at 100).
void DryRun(int& progress);

}  // namespace zentrova::fwupdate::backend
