#include "backend/VideoDeviceUpdateTask.h"

#include <string_view>
#include <vector>

#include "backend/AitDownload.h"
#include "backend/ExtensionUnits.h"
#include "backend/ImageReaders.h"
#include "backend/XuReplies.h"
#include "base/ErrorCode.h"

namespace zentrova::fwupdate::backend {

namespace errorcode = util::errorcode;

namespace {

constexpr char kNoDevice[] = "Unable to update video device: Device is unavailable.";

// The whole image is the payload. The finalize poll reads the status every 2 s and tries a
// failed read twice more.
constexpr AitDownloadPlan kDownload{kMmpStartVideo, kMmpFinalizeVideo, 0, {0, 2000, 2}};

std::optional<std::string> ReadImageVersion(std::span<const unsigned char> image,
                                            const TaskLog& log) {
  VersionMagicResult found = ReadVersionMagic(image);
  switch (found.status) {
    case VersionMagicStatus::MarkerMissing:
      log("Unable to find version information in firmware image data.", util::LogLevel::Error);
      return std::nullopt;
    case VersionMagicStatus::TooLong:
      log("Invalid version information format in firmware image data.", util::LogLevel::Error);
      return std::nullopt;
    case VersionMagicStatus::Found:
      break;
  }
  return std::move(found.version);
}

}  // namespace

VideoDeviceUpdateTask::VideoDeviceUpdateTask()
    : CameraTask("video", "Update video device", kNoDevice, errorcode::kVideoDeviceNotAvailable) {}

bool VideoDeviceUpdateTask::DoVerifyImage() const {
  return VerifyFirmwareImage(kVideoImageSignature.size(), kVideoImageSignature,
                             "Video device image verification succeeded.");
}

ImageInfo VideoDeviceUpdateTask::DoGetImageInfo() const {
  return KeepImageInfoRead(ReadImageVersion);
}

ImageInfo VideoDeviceUpdateTask::DoGetImageInfo(std::string key) const {
  return KeepImageVersion(std::move(key));
}

bool VideoDeviceUpdateTask::DoTellIfDeviceIsInteresting(unsigned short /*vendorId*/,
                                                        unsigned short productId) const {
  return productId == kCameraProductId;
}

bool VideoDeviceUpdateTask::DoUpdateCamera() {
  // The bytes the base checked are the bytes sent; they are not copied again.
  const std::vector<unsigned char>* image = UsableImageForUpdate();
  if (image == nullptr) return false;
  LogMessage("Video device firmware image is " + std::to_string(image->size()) + " bytes.",
             util::LogLevel::Debug);
  SetProgress(1);
  return WriteOrDryRun(
      [&] { return AitRunDownload(*Device(), Progress(), *image, kDownload, Failure(), Log()); });
}

std::string VideoDeviceUpdateTask::DoReadDeviceVersion(uvc::IUvcDevice& device) const {
  const auto reply = ReadVersionReply(device, IXU_FIRMWARE_VERSION, Log());
  return reply ? FirmwareVersionText(*reply) : std::string();
}

}  // namespace zentrova::fwupdate::backend
