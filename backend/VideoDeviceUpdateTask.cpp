#include "backend/VideoDeviceUpdateTask.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "backend/AitDownload.h"
#include "backend/CameraTaskSteps.h"
#include "backend/ExtensionUnits.h"
#include "backend/ImageReaders.h"
#include "backend/TaskErrorCodes.h"
#include "backend/XuReplies.h"
#include "base/Clock.h"
#include "base/Nullable.h"
#include "device/UsbId.h"

namespace zentrova::fwupdate::backend {

namespace {

constexpr char kSignature[] = "AIT842";
constexpr std::size_t kSignatureLength = sizeof(kSignature) - 1;

// The finalize poll: a status read every 2 s, up to two more reads when one fails, 8 s more
// when the very first poll already says done, and a timeout after about two minutes.
constexpr int kPollIntervalMs = 2000;
constexpr int kStatusReadRetries = 2;
constexpr int kFirstPollSettleMs = 8000;
constexpr int kFinalizeTimeoutMs = 120001;
constexpr int kFinalizeProgressScaleMs = 15000;

}  // namespace

struct VideoDeviceUpdateTask::Impl {
  explicit Impl(VideoDeviceUpdateTask& task) : owner(task) {}

  // Guards imageInfo: the keyed image-info hook runs outside the base's image lock.
  std::mutex imageInfoMutex;
  ImageInfo imageInfo;
  VideoDeviceUpdateTask& owner;
  std::unique_ptr<uvc::IUvcDevice> device;
  int progress = 0;  // read by pollers through LoadProgress
  util::nullable<bool> updateResult;
  std::atomic<int> errorCode{errorcode::kNone};

  TaskLog Log() const {
    return [this](const std::string& message, util::LogLevel level) { owner.LogMessage(message, level); };
  }

  bool OpenDevice() {
    device.reset();
    device = OpenCamera(Log());
    return device != nullptr;
  }

  bool ReadImageVersion(std::string& version) const {
    const TaskLog log = Log();
    std::vector<unsigned char> image;
    if (FetchFirmwareImage(owner.GetImageProvider(), image, log) != errorcode::kNone) return false;
    const VersionMagicResult found = ReadVersionMagic(image);
    switch (found.status) {
      case VersionMagicStatus::MarkerMissing:
        log("Unable to find version information in firmware image data.", util::LogLevel::Error);
        return false;
      case VersionMagicStatus::TooLong:
        log("Invalid version information format in firmware image data.", util::LogLevel::Error);
        return false;
      case VersionMagicStatus::Found:
        break;
    }
    version = found.version;
    return true;
  }

  bool Fail(const std::string& message, int code) {
    owner.LogMessage(message, util::LogLevel::Error);
    errorCode = code;
    return false;
  }

  bool PerformUpdate() {
    StoreProgress(progress, 0);
    if (!device) {
      return Fail("Unable to update video device: Device is unavailable.",
                  errorcode::kVideoDeviceNotAvailable);
    }
    const TaskLog log = Log();
    std::vector<unsigned char> image;
    if (const int code = FetchFirmwareImage(owner.GetImageProvider(), image, log); code != errorcode::kNone) {
      errorCode = code;
      return false;
    }
    owner.LogMessage("Video device firmware image is " + std::to_string(image.size()) + " bytes.",
                     util::LogLevel::Debug);
    StoreProgress(progress, 1);

    if (owner.DryRunModeEnabled()) {
      DryRun(progress);
      return true;
    }

    return AitRunDownload(
        *device, progress, image, 0, kMmpStartVideo,
        [this](const ActionProgress& step) { return FinalizeUpdate(step); },
        [this](const std::string& message, int code) { return Fail(message, code); }, log);
  }

  bool FinalizeUpdate(const ActionProgress& step) {
    const TaskLog log = Log();
    log("Finalizing firmware update ...", util::LogLevel::Info);
    if (!AitSendCommand(*device, kMmpFinalizeVideo, log)) return false;

    int elapsed = 0;
    bool first = true;
    for (;;) {
      util::SleepFor(std::chrono::milliseconds(kPollIntervalMs));
      int t = elapsed + kPollIntervalMs;
      if (elapsed <= 11499) step.Update(t, kFinalizeProgressScaleMs);

      std::uint8_t status = 0;
      util::Result result(false);
      bool read = AitReadStatus(*device, status, result);
      // Only a failed transfer is retried; an empty reply is answered at once.
      for (int retry = 0; !read && !result && retry < kStatusReadRetries; ++retry) {
        util::SleepFor(std::chrono::milliseconds(kPollIntervalMs));
        const int previous = t;
        t += kPollIntervalMs;
        if (previous <= 11499) step.Update(t, kFinalizeProgressScaleMs);
        read = AitReadStatus(*device, status, result);
      }
      elapsed = t;

      if (!read) {
        LogStatusReadFailure(result, log);
        return false;
      }
      if (status == kMmpStatusFailed) {
        log("Device returned firmware update failure during finalization.", util::LogLevel::Error);
        return false;
      }
      if (status == kMmpStatusOk) {
        if (first) {
          util::SleepFor(std::chrono::milliseconds(kFirstPollSettleMs));
          const int before = elapsed;
          elapsed += kFirstPollSettleMs;
          if (before <= 5499) step.Update(elapsed, kFinalizeProgressScaleMs);
        }
        log("Firmware update finalized.", util::LogLevel::Info);
        return true;
      }
      if (elapsed >= kFinalizeTimeoutMs) {
        log("Timeout waiting for device to finalize firmware update.", util::LogLevel::Error);
        return false;
      }
      first = false;
    }
  }
};

VideoDeviceUpdateTask::VideoDeviceUpdateTask()
    : UpdateTask("video", "Update video device"), impl_(std::make_unique<Impl>(*this)) {}

VideoDeviceUpdateTask::~VideoDeviceUpdateTask() = default;

bool VideoDeviceUpdateTask::DoVerifyImage() const {
  const IImageProvider* provider = GetImageProvider();
  if (provider == nullptr) return false;
  std::vector<unsigned char> image;
  if (!provider->GetContents(image)) {
    LogMessage("Video device image verification failed: Unable to copy data.", util::LogLevel::Error);
    return false;
  }
  if (image.size() < kSignatureLength) {
    LogMessage("Video device image verification failed: Image too short.", util::LogLevel::Error);
    return false;
  }
  if (std::memcmp(image.data(), kSignature, kSignatureLength) != 0) {
    LogMessage("Video device image verification failed: Signature invalid.", util::LogLevel::Error);
    return false;
  }
  LogMessage("Video device image verification succeeded.", util::LogLevel::Debug);
  return true;
}

ImageInfo VideoDeviceUpdateTask::DoGetImageInfo() const {
  ImageInfo info;
  info.valid = true;
  if (!impl_->ReadImageVersion(info.version)) {
    info.version.clear();
    LogMessage("Unable to read version information from image.", util::LogLevel::Warning);
  }
  std::lock_guard<std::mutex> lock(impl_->imageInfoMutex);
  impl_->imageInfo = info;
  return info;
}

ImageInfo VideoDeviceUpdateTask::DoGetImageInfo(std::string key) const {
  std::lock_guard<std::mutex> lock(impl_->imageInfoMutex);
  impl_->imageInfo.version = std::move(key);
  return impl_->imageInfo;
}

bool VideoDeviceUpdateTask::DoOpenDevice() const { return impl_->OpenDevice(); }

DeviceInfo VideoDeviceUpdateTask::DoGetDeviceInfo(bool /*unused*/) const {
  DeviceInfo info;
  if (!impl_->device) return info;
  info.valid = true;
  info.name = impl_->device->GetFriendlyName();
  info.serial = impl_->device->GetDevicePath();  // the device path is the serial
  if (const auto reply = ReadVersionReply(*impl_->device, IXU_FIRMWARE_VERSION, impl_->Log())) {
    info.version = FirmwareVersionText(*reply);
  }
  return info;
}

void VideoDeviceUpdateTask::DoCloseDevice() const { impl_->device.reset(); }

bool VideoDeviceUpdateTask::DoDetectMultipleDevices() const { return false; }

bool VideoDeviceUpdateTask::DoPerformUpdate() {
  impl_->errorCode = errorcode::kNone;
  const bool ok = impl_->PerformUpdate();
  StoreProgress(impl_->progress, 100);
  impl_->updateResult = ok;
  return ok;
}

int VideoDeviceUpdateTask::DoGetUpdateProgress() const { return LoadProgress(impl_->progress); }

int VideoDeviceUpdateTask::DoGetErrorCode() const { return impl_->errorCode; }

bool VideoDeviceUpdateTask::DoGetUpdateResult(bool& ok) const {
  if (impl_->updateResult.isNull) return false;
  ok = impl_->updateResult.value;
  return true;
}

bool VideoDeviceUpdateTask::DoTellIfDeviceIsInteresting(unsigned short /*vendorId*/,
                                                        unsigned short productId) const {
  return productId == kCameraProductId;
}

}  // namespace zentrova::fwupdate::backend
