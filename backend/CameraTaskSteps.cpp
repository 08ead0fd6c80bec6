/*
 * Provides camera task steps as free functions that take the log, the image buffer or the progress
 * word from the caller and keep no state of their own.
 */
#include "backend/CameraTaskSteps.h"

#include <algorithm>
#include <chrono>

#include "backend/ExtensionUnits.h"
#include "backend/TaskErrorCodes.h"
#include "base/Clock.h"
#include "device/UvcDeviceFactory.h"

namespace zentrova::fwupdate::backend {

std::unique_ptr<uvc::IUvcDevice> OpenCamera(const TaskLog& log) {
  auto device = uvc::UvcDeviceFactory().CreateUvcDeviceWithParent({util::kMakerVendorId, kCameraProductId},
                                                                  kExcludedParentProductIds);
  // The device is returned either way, so the caller has to test for null; the log entry alone
  // does not stop it.
  if (device) {
    log("Successfully opened video device.", util::LogLevel::Info);
  } else {
    log("Unable to open video device.", util::LogLevel::Warning);
  }
  return device;
}

int FetchFirmwareImage(const IImageProvider* provider, std::vector<unsigned char>& image,
                       const TaskLog& log) {
  if (provider == nullptr) {
    log("Unable to obtain firmware image.", util::LogLevel::Error);
    return errorcode::kImageNotAvailable;
  }
  if (!provider->GetContents(image)) {
    log("Unable to copy firmware image data.", util::LogLevel::Error);
    return errorcode::kImageReadFail;
  }
  // A provider can report success and still deliver no bytes; that counts as a read failure too.
  if (image.empty()) {
    log("Unable to read firmware image data.", util::LogLevel::Error);
    return errorcode::kImageReadFail;
  }
  return errorcode::kNone;
}

void DryRun(int& progress) {
  for (int step = 0; step < 10; ++step) {
    util::SleepFor(std::chrono::seconds(1));
    const int now = LoadProgress(progress);
    // Adds 20 or whatever is left to 100: from 50 the values are 70, 90, 100, and later steps add
    // 0.
    StoreProgress(progress, now + std::min(20, 100 - now));
  }
}

}  // namespace zentrova::fwupdate::backend
