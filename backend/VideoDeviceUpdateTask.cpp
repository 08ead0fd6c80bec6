#include "backend/VideoDeviceUpdateTask.h"

#include <string_view>
#include <vector>

#include "backend/AitDownload.h"
#include "backend/CameraTasks.h"
#include "backend/ExtensionUnits.h"
#include "backend/ImageReaders.h"
#include "backend/XuReplies.h"
#include "base/ErrorCode.h"

namespace zentrova::fwupdate::backend {

namespace errorcode = util::errorcode;

namespace {

constexpr char kId[] = "video";
constexpr char kName[] = "Update video device";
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
    case VersionMagicStatus::Found: break;
  }
  return std::move(found.version);
}

}  // namespace

VideoDeviceUpdateTask::VideoDeviceUpdateTask()
    : CameraTask(kId, kName, kNoDevice, errorcode::kVideoDeviceNotAvailable) {}

TaskDescription VideoDeviceUpdateTask::Description() {
  TaskDescription task;
  task.id = kId;
  task.displayName = kName;
  task.imageName = "VIDEO";
  task.readImageVersion = [](std::span<const unsigned char> image) {
    return ReadImageVersion(image, [](const std::string&, util::LogLevel) {});
  };
  task.progressGroup = "video";
  task.errorCodes = {
      {errorcode::kVideoDeviceNotAvailable, "IDS_ERROR_VIDEO_DEVICE_NOT_AVAILABLE"},
      {errorcode::kVideoDeviceInitFail, "IDS_ERROR_VIDEO_DEVICE_INIT_FAIL"},
      {errorcode::kVideoDeviceSendDataFail, "IDS_ERROR_VIDEO_DEVICE_SEND_DATA_FAIL"},
      {errorcode::kVideoDeviceFinalizeFail, "IDS_ERROR_VIDEO_DEVICE_FINALIZE_FAIL"},
  };
  task.versionKeyPart = VersionKeyPart::kCamera;
  task.namesDeviceLine = true;
  for (const XuControl* control : {&IXU_FIRMWARE_VERSION, &AITXU_SET_FW_DATA, &AITXU_SET_MMP,
                                   &AITXU_GET_MMP_RESULT, &REBOOT_CONTROL}) {
    task.extensionUnits.push_back(DescribedControl(*control));
  }
  return task;
}

bool VideoDeviceUpdateTask::DoVerifyImage() const {
  return VerifyFirmwareImage(kVideoImageSignature.size(), kVideoImageSignature,
                             "Video device image verification succeeded.");
}

ImageInfo VideoDeviceUpdateTask::DoGetImageInfo() const {
  return KeepImageInfoRead(ReadImageVersion);
}

// Here the key is itself the version and is kept whole; the EEPROM and BLE tasks search theirs for
// a named entry instead.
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
  // No Fail call here: a null image just ends the update with false, before the progress moves.
  if (image == nullptr) return false;
  LogMessage("Video device firmware image is " + std::to_string(image->size()) + " bytes.",
             util::LogLevel::Debug);
  SetProgress(1);
  // The lambda captures the local image pointer by reference, so it must run before this method
  // returns. Device() is dereferenced only once the lambda is called.
  return WriteOrDryRun(
      [&] { return AitRunDownload(*Device(), Progress(), *image, kDownload, Failure(), Log()); });
}

std::string VideoDeviceUpdateTask::DoReadDeviceVersion(uvc::IUvcDevice& device) const {
  const auto reply = ReadVersionReply(device, IXU_FIRMWARE_VERSION, Log());
  // A failed read gives an empty string, so callers must take empty as version unknown.
  return reply ? FirmwareVersionText(*reply) : std::string();
}

}  // namespace zentrova::fwupdate::backend
