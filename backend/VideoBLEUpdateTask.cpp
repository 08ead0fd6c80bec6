#include "backend/VideoBLEUpdateTask.h"

#include <chrono>
#include <string>
#include <vector>

#include "backend/AitDownload.h"
#include "backend/CameraTasks.h"
#include "backend/ExtensionUnits.h"
#include "backend/ImageReaders.h"
#include "backend/XuReplies.h"
#include "base/Clock.h"
#include "base/ErrorCode.h"

namespace zentrova::fwupdate::backend {

namespace errorcode = util::errorcode;

namespace {

constexpr std::size_t kMinimumImageSize = 6;

constexpr char kId[] = "videoble";
constexpr char kName[] = "Update Video BLE";
constexpr char kNoDevice[] = "Unable to update video MCU2: Device is unavailable.";

// The version control is read twice, this far apart; the second reply counts.
constexpr auto kVersionReadPause = std::chrono::milliseconds(150);

// The payload follows the header. The finalize command waits 1 s; the poll reads the status
// once a second and gives up at the first failed read.
constexpr AitDownloadPlan kDownload{kMmpStartBle, kMmpFinalizeBle, kBleHeaderSize, {1000, 1000, 0}};

std::optional<std::string> ReadImageVersion(std::span<const unsigned char> image,
                                            const TaskLog& log) {
  auto found = ReadBleImageVersion(image);
  if (!found) {
    log("Video MCU2 firmware image of " + std::to_string(image.size()) +
            " bytes is too short to hold its version.",
        util::LogLevel::Error);
  }
  return found;
}

// Two reads 150 ms apart; only the second reply is used.
std::optional<std::string> ReadVersionTwice(uvc::IUvcDevice& device, const TaskLog& log) {
  std::vector<std::uint8_t> first;
  const util::Result result =
      device.GetXuControl(*IXU_VBLE_VERSION.unit, IXU_VBLE_VERSION.selector, first);
  if (!result) {
    log(ReadFailureText(IXU_VBLE_VERSION) + result.ToString(), util::LogLevel::Error);
    return std::nullopt;
  }
  util::SleepFor(kVersionReadPause);
  const auto reply = ReadVersionReply(device, IXU_VBLE_VERSION, log);
  if (!reply) return std::nullopt;
  return BleVersionText(*reply);
}

}  // namespace

VideoBLEUpdateTask::VideoBLEUpdateTask()
    : CameraTask(kId, kName, kNoDevice, errorcode::kBleDeviceNotAvailable) {}

TaskDescription VideoBLEUpdateTask::Description() {
  TaskDescription task;
  task.id = kId;
  task.displayName = kName;
  task.imageName = "VIDEOBLE";
  task.readImageVersion = [](std::span<const unsigned char> image) {
    return ReadImageVersion(image, [](const std::string&, util::LogLevel) {});
  };
  task.progressGroup = "video";
  // Our own text: a missing BLE controller would otherwise leave the failed page blank.
  task.errorCodes = {
      {errorcode::kBleDeviceNotAvailable, "IDS_ERROR_VIDEO_BLE_DEVICE_NOT_AVAILABLE"}};
  for (const XuControl* control : {&IXU_VBLE_VERSION, &AITXU_SET_FW_DATA, &AITXU_SET_MMP,
                                   &AITXU_GET_MMP_RESULT, &REBOOT_CONTROL}) {
    task.extensionUnits.push_back(DescribedControl(*control));
  }
  return task;
}

bool VideoBLEUpdateTask::DoVerifyImage() const {
  // The image carries no signature; an image of another task that would pass for one (the
  // bundle's images swapped, or renamed) is refused by what it recognisably is.
  if (GetImageProvider() == nullptr) return false;
  SetImageRefusalCode(errorcode::kImageReadFail);
  const std::string failed = "Video MCU2 image verification failed: ";
  switch (RecogniseForeignBleImage(CheckedImage())) {
    case ForeignImage::VideoFirmware:
      LogMessage(failed + "The image starts with the video firmware's signature \"" +
                     std::string(kVideoImageSignature) +
                     "\": it is a main video firmware image, not an MCU2 image.",
                 util::LogLevel::Error);
      return false;
    case ForeignImage::SRecordText:
      LogMessage(failed +
                     "The image is S-record text: it is a video EEPROM image, not an MCU2 "
                     "image.",
                 util::LogLevel::Error);
      return false;
    case ForeignImage::None: break;
  }
  return VerifyFirmwareImage(kMinimumImageSize, {}, "Video MCU2 image verification succeeded.");
}

ImageInfo VideoBLEUpdateTask::DoGetImageInfo() const { return KeepImageInfoRead(ReadImageVersion); }

ImageInfo VideoBLEUpdateTask::DoGetImageInfo(std::string key) const {
  return KeepImageVersion(VersionFromSummary(key, kId));
}

bool VideoBLEUpdateTask::DoUpdateCamera() {
  // The bytes the base checked are the bytes sent; they are not copied again.
  const std::vector<unsigned char>* image = UsableImageForUpdate();
  if (image == nullptr) return false;
  const std::size_t size = image->size();
  LogMessage("Video MCU2 device firmware image is " + std::to_string(size) + " bytes.",
             util::LogLevel::Debug);
  // A shorter image passes the size check of the verification but has no whole header; a
  // header alone has no firmware to send.
  if (size < kBleHeaderSize) {
    return Fail("Unable to update video MCU2: Image of " + std::to_string(size) +
                    " bytes is shorter than its 16-byte header.",
                errorcode::kImageReadFail);
  }
  if (size == kBleHeaderSize) {
    return Fail(
        "Unable to update video MCU2: Image of 16 bytes holds no firmware after its "
        "header.",
        errorcode::kImageReadFail);
  }
  SetProgress(1);
  return WriteOrDryRun(
      [&] { return AitRunDownload(*Device(), Progress(), *image, kDownload, Failure(), Log()); });
}

std::string VideoBLEUpdateTask::DoReadDeviceVersion(uvc::IUvcDevice& device) const {
  const TaskLog log = Log();
  const auto first = ReadVersionTwice(device, log);
  const auto second = ReadVersionTwice(device, log);
  return first && second ? *second : std::string();
}

}  // namespace zentrova::fwupdate::backend
