#include "backend/VideoBLEUpdateTask.h"

#include <atomic>
#include <chrono>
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

constexpr std::size_t kMinimumImageSize = 6;

// The version is read twice, this far apart; the second reply counts.
constexpr int kVersionReadPauseMs = 150;

// The finalize poll: one status read a second without retries, 8 s more when the very first
// poll already says done, and a timeout after about two minutes.
constexpr int kCommandPauseMs = 1000;
constexpr int kPollIntervalMs = 1000;
constexpr int kFirstPollSettleMs = 8000;
constexpr int kFinalizeTimeoutMs = 119001;
constexpr int kFinalizeProgressScaleMs = 15000;

}  // namespace

struct VideoBLEUpdateTask::Impl {
  explicit Impl(VideoBLEUpdateTask& task) : owner(task) {}

  // Guards imageInfo: the keyed image-info hook runs outside the base's image lock.
  std::mutex imageInfoMutex;
  ImageInfo imageInfo;
  VideoBLEUpdateTask& owner;
  std::unique_ptr<uvc::IUvcDevice> device;
  int progress = 0;  // read by pollers through LoadProgress
  util::nullable<bool> updateResult;
  std::atomic<int> errorCode{errorcode::kNone};

  TaskLog Log() const {
    return [this](const std::string& message, util::LogLevel level) { owner.LogMessage(message, level); };
  }

  bool ReadImageVersion(std::string& version) const {
    const TaskLog log = Log();
    std::vector<unsigned char> image;
    if (FetchFirmwareImage(owner.GetImageProvider(), image, log) != errorcode::kNone) return false;
    const auto found = ReadBleImageVersion(image);
    if (!found) {
      log("Video MCU2 firmware image of " + std::to_string(image.size()) +
              " bytes is too short to hold its version.",
          util::LogLevel::Error);
      return false;
    }
    version = *found;
    return true;
  }

  // Two reads 150 ms apart; only the second reply is used.
  bool ReadDeviceVersion(std::string& version) const {
    const TaskLog log = Log();
    std::vector<std::uint8_t> first;
    const util::Result result =
        device->GetXuControl(*IXU_VBLE_VERSION.unit, IXU_VBLE_VERSION.selector, first);
    if (!result) {
      log(ReadFailureText(IXU_VBLE_VERSION) + result.ToString(), util::LogLevel::Error);
      return false;
    }
    util::SleepFor(std::chrono::milliseconds(kVersionReadPauseMs));
    const auto reply = ReadVersionReply(*device, IXU_VBLE_VERSION, log);
    if (!reply) return false;
    version = BleVersionText(*reply);
    return true;
  }

  bool Fail(const std::string& message, int code) {
    owner.LogMessage(message, util::LogLevel::Error);
    errorCode = code;
    return false;
  }

  bool PerformUpdate() {
    StoreProgress(progress, 0);
    if (!device)
      return Fail("Unable to update video MCU2: Device is unavailable.", errorcode::kBleDeviceNotAvailable);
    const TaskLog log = Log();
    std::vector<unsigned char> image;
    if (const int code = FetchFirmwareImage(owner.GetImageProvider(), image, log); code != errorcode::kNone) {
      errorCode = code;
      return false;
    }
    owner.LogMessage("Video MCU2 device firmware image is " + std::to_string(image.size()) + " bytes.",
                     util::LogLevel::Debug);
    // A shorter image passes the size check of the verification but has no whole header.
    if (image.size() < kBleHeaderSize) {
      return Fail("Unable to update video MCU2: Image of " + std::to_string(image.size()) +
                      " bytes is shorter than its 16-byte header.",
                  errorcode::kImageReadFail);
    }
    StoreProgress(progress, 1);

    if (owner.DryRunModeEnabled()) {
      DryRun(progress);
      return true;
    }

    return AitRunDownload(
        *device, progress, image, kBleHeaderSize, kMmpStartBle,
        [this](const ActionProgress& step) { return FinalizeUpdate(step); },
        [this](const std::string& message, int code) { return Fail(message, code); }, log);
  }

  bool FinalizeUpdate(const ActionProgress& step) {
    const TaskLog log = Log();
    log("Finalizing firmware update ...", util::LogLevel::Info);
    util::SleepFor(std::chrono::milliseconds(kCommandPauseMs));
    if (!AitSendCommand(*device, kMmpFinalizeBle, log)) return false;

    int elapsed = 0;
    bool first = true;
    for (;;) {
      util::SleepFor(std::chrono::milliseconds(kPollIntervalMs));
      const int t = elapsed + kPollIntervalMs;
      if (elapsed <= 12499) step.Update(t, kFinalizeProgressScaleMs);

      std::uint8_t status = 0;
      util::Result result(false);
      if (!AitReadStatus(*device, status, result)) {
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
          if (elapsed <= 4499)
            step.Update(elapsed + kPollIntervalMs + kFirstPollSettleMs, kFinalizeProgressScaleMs);
        }
        log("Firmware update finalized.", util::LogLevel::Info);
        return true;
      }
      if (elapsed >= kFinalizeTimeoutMs) {
        log("Timeout waiting for device to finalize firmware update.", util::LogLevel::Error);
        return false;
      }
      elapsed = t;
      first = false;
    }
  }
};

VideoBLEUpdateTask::VideoBLEUpdateTask()
    : UpdateTask("videoble", "Update Video BLE"), impl_(std::make_unique<Impl>(*this)) {}

VideoBLEUpdateTask::~VideoBLEUpdateTask() = default;

bool VideoBLEUpdateTask::DoVerifyImage() const {
  const IImageProvider* provider = GetImageProvider();
  if (provider == nullptr) return false;
  std::vector<unsigned char> image;
  if (!provider->GetContents(image)) {
    LogMessage("Video device image verification failed: Unable to copy data.", util::LogLevel::Error);
    return false;
  }
  if (image.size() < kMinimumImageSize) {
    LogMessage("Video device image verification failed: Image too short.", util::LogLevel::Error);
    return false;
  }
  LogMessage("Video MCU2 image verification succeeded.", util::LogLevel::Debug);
  return true;
}

ImageInfo VideoBLEUpdateTask::DoGetImageInfo() const {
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

ImageInfo VideoBLEUpdateTask::DoGetImageInfo(std::string key) const {
  std::lock_guard<std::mutex> lock(impl_->imageInfoMutex);
  impl_->imageInfo.version = VersionFromSummary(key, "videoble");
  return impl_->imageInfo;
}

bool VideoBLEUpdateTask::DoOpenDevice() const {
  impl_->device.reset();
  impl_->device = OpenCamera(impl_->Log());
  return impl_->device != nullptr;
}

DeviceInfo VideoBLEUpdateTask::DoGetDeviceInfo(bool /*unused*/) const {
  DeviceInfo info;
  if (!impl_->device) return info;
  info.valid = true;
  info.name = impl_->device->GetFriendlyName();
  info.serial = impl_->device->GetDevicePath();  // the device path is the serial
  std::string first;
  std::string second;
  const bool firstRead = impl_->ReadDeviceVersion(first);
  const bool secondRead = impl_->ReadDeviceVersion(second);
  if (firstRead && secondRead) info.version = second;
  return info;
}

void VideoBLEUpdateTask::DoCloseDevice() const { impl_->device.reset(); }

bool VideoBLEUpdateTask::DoDetectMultipleDevices() const { return false; }

bool VideoBLEUpdateTask::DoPerformUpdate() {
  impl_->errorCode = errorcode::kNone;
  const bool ok = impl_->PerformUpdate();
  StoreProgress(impl_->progress, 100);
  impl_->updateResult = ok;
  return ok;
}

int VideoBLEUpdateTask::DoGetUpdateProgress() const { return LoadProgress(impl_->progress); }

int VideoBLEUpdateTask::DoGetErrorCode() const { return impl_->errorCode; }

bool VideoBLEUpdateTask::DoGetUpdateResult(bool& ok) const {
  if (impl_->updateResult.isNull) return false;
  ok = impl_->updateResult.value;
  return true;
}

bool VideoBLEUpdateTask::DoTellIfDeviceIsInteresting(unsigned short vendorId,
                                                     unsigned short productId) const {
  return vendorId == util::kMakerVendorId && productId == kCameraProductId;
}

}  // namespace zentrova::fwupdate::backend
