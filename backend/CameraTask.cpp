#include "backend/CameraTask.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "backend/ExtensionUnits.h"
#include "base/Clock.h"
#include "base/ErrorCode.h"
#include "base/Nullable.h"
#include "device/CameraPin.h"
#include "device/UsbId.h"
#include "device/UvcDeviceFactory.h"

namespace zentrova::fwupdate::backend {

namespace errorcode = util::errorcode;

namespace {

constexpr int kDryRunSteps = 10;
constexpr int kDryRunStepProgress = 20;
constexpr auto kDryRunStep = std::chrono::seconds(1);

// The error code of an image that cannot be used as the run's image, after logging why; kNone
// for one that can.
int CheckedImageProblem(const IImageProvider* provider, bool copied,
                        const std::vector<unsigned char>& image, const TaskLog& log) {
  // The provider is tested first so that a missing image source gets its own code; the two
  // failures below share kImageReadFail and differ in their log text.
  if (provider == nullptr) {
    log("Unable to obtain firmware image.", util::LogLevel::Error);
    return errorcode::kImageNotAvailable;
  }
  if (!copied) {
    log("Unable to copy firmware image data.", util::LogLevel::Error);
    return errorcode::kImageReadFail;
  }
  if (image.empty()) {
    log("Unable to read firmware image data.", util::LogLevel::Error);
    return errorcode::kImageReadFail;
  }
  return errorcode::kNone;
}

}  // namespace

struct CameraTask::Impl {
  Impl(std::string text, int code) : noDeviceText(std::move(text)), noDeviceCode(code) {}

  const std::string noDeviceText;
  const int noDeviceCode;
  // Guards imageInfo: the keyed image-info hook runs outside the base's image lock.
  std::mutex imageInfoMutex;
  ImageInfo imageInfo;
  std::unique_ptr<uvc::IUvcDevice> device;
  std::shared_ptr<uvc::CameraPin> pin = std::make_shared<uvc::CameraPin>();
  // More than one camera was attached at the last open (read by DoGetDeviceInfo under the
  // device lock, like the device itself).
  bool multipleDevices = false;
  int progress = 0;  // read by pollers through LoadProgress
  // Null until a first update has ended, which is how DoGetUpdateResult tells "no outcome yet"
  // from "failed".
  util::nullable<bool> updateResult;
  std::atomic<int> errorCode{errorcode::kNone};
};

CameraTask::CameraTask(std::string id, std::string name, std::string noDeviceText, int noDeviceCode)
    : UpdateTask(std::move(id), std::move(name)),
      impl_(std::make_unique<Impl>(std::move(noDeviceText), noDeviceCode)) {}

CameraTask::~CameraTask() = default;

void CameraTask::ShareCameraPin(std::shared_ptr<uvc::CameraPin> pin) {
  // A null pin is ignored, so the member always points to a pin and DoOpenDevice and
  // DoForgetDevice can dereference it unchecked.
  if (pin) impl_->pin = std::move(pin);
}

bool CameraTask::DoOpenDevice() const {
  // The old device object is destroyed before the new one is created, so this task does not hold
  // the camera while the factory opens it again.
  impl_->device.reset();
  impl_->device = uvc::UvcDeviceFactory().CreatePinnedUvcDevice(
      {util::kMakerVendorId, kCameraProductId}, kExcludedParentProductIds, *impl_->pin,
      impl_->multipleDevices);
  if (!impl_->device) {
    LogMessage("Unable to open video device.", util::LogLevel::Warning);
    return false;
  }
  LogMessage("Successfully opened video device.", util::LogLevel::Info);
  return true;
}

void CameraTask::DoCloseDevice() const { impl_->device.reset(); }

// The pin may be shared, so releasing it affects the other tasks that hold it too. A device that
// is already open stays open.
void CameraTask::DoForgetDevice() { impl_->pin->Release(); }

DeviceInfo CameraTask::DoGetDeviceInfo(bool /*unused*/) const {
  DeviceInfo info;
  if (!impl_->device) return info;
  info.valid = true;
  info.multipleDevices = impl_->multipleDevices;
  info.name = impl_->device->GetFriendlyName();
  info.serial = impl_->device->GetDevicePath();  // the device path is the serial
  // Asks the concrete task, which gets an open camera here. An empty version does not make the
  // info invalid.
  info.version = DoReadDeviceVersion(*impl_->device);
  return info;
}

bool CameraTask::DoDetectMultipleDevices() const { return impl_->multipleDevices; }

bool CameraTask::DoPerformUpdate() {
  impl_->errorCode = errorcode::kNone;
  SetProgress(0);
  // Without an open camera DoUpdateCamera is not entered; Fail logs the text given at
  // construction, stores its code and supplies the false.
  const bool ok = impl_->device ? DoUpdateCamera() : Fail(impl_->noDeviceText, impl_->noDeviceCode);
  // 100 means the run has ended, not that it succeeded: a failed update gets here as well.
  SetProgress(100);
  impl_->updateResult = ok;
  return ok;
}

int CameraTask::DoGetUpdateProgress() const { return LoadProgress(impl_->progress); }

int CameraTask::DoGetErrorCode() const { return impl_->errorCode; }

bool CameraTask::DoGetUpdateResult(bool& ok) const {
  // `ok` is left untouched when there is no outcome, so a caller must look at the return value
  // first.
  if (impl_->updateResult.isNull) return false;
  ok = impl_->updateResult.value;
  return true;
}

bool CameraTask::DoTellIfDeviceIsInteresting(unsigned short vendorId,
                                             unsigned short productId) const {
  return vendorId == util::kMakerVendorId && productId == kCameraProductId;
}

TaskLog CameraTask::Log() const {
  // The returned function holds a bare `this`, so it must not be called after the task is gone.
  // The same goes for Failure().
  return [this](const std::string& message, util::LogLevel level) { LogMessage(message, level); };
}

bool CameraTask::Fail(const std::string& message, int code) {
  LogMessage(message, util::LogLevel::Error);
  impl_->errorCode = code;
  return false;
}

StepFailure CameraTask::Failure() {
  return [this](const std::string& message, int code) { return Fail(message, code); };
}

uvc::IUvcDevice* CameraTask::Device() const { return impl_->device.get(); }

// Hands out the plain int so that helpers such as AitRunDownload can advance it. Other threads
// poll it, so access must go through StoreProgress and LoadProgress.
int& CameraTask::Progress() { return impl_->progress; }

void CameraTask::SetProgress(int value) { StoreProgress(impl_->progress, value); }

const std::vector<unsigned char>* CameraTask::UsableImage() const {
  // The arguments are evaluated before any check is made, so CheckedImage() is called even when
  // there is no provider or no checked image.
  if (CheckedImageProblem(GetImageProvider(), HasCheckedImage(), CheckedImage(), Log()) !=
      errorcode::kNone) {
    return nullptr;
  }
  return &CheckedImage();
}

const std::vector<unsigned char>* CameraTask::UsableImageForUpdate() {
  const int code =
      CheckedImageProblem(GetImageProvider(), HasCheckedImage(), CheckedImage(), Log());
  if (code == errorcode::kNone) return &CheckedImage();
  impl_->errorCode = code;
  return nullptr;
}

bool CameraTask::VerifyFirmwareImage(std::size_t minimumSize, std::string_view signature,
                                     const std::string& passedText) const {
  if (GetImageProvider() == nullptr) return false;
  if (!HasCheckedImage()) {
    LogMessage("Video device image verification failed: Unable to copy data.",
               util::LogLevel::Error);
    return false;
  }
  const std::vector<unsigned char>& image = CheckedImage();
  // The larger of the two limits applies: with a minimum of 4 and a signature of 8 bytes, the
  // image needs 8. This also keeps the comparison below inside the image, since std::equal reads
  // signature.size() bytes from it.
  if (image.size() < std::max(minimumSize, signature.size())) {
    LogMessage("Video device image verification failed: Image too short.", util::LogLevel::Error);
    return false;
  }
  if (!std::equal(signature.begin(), signature.end(), image.begin())) {
    LogMessage("Video device image verification failed: Signature invalid.", util::LogLevel::Error);
    return false;
  }
  LogMessage(passedText, util::LogLevel::Debug);
  return true;
}

bool CameraTask::WriteOrDryRun(const std::function<bool()>& write) {
  if (!DryRunModeEnabled()) return write();
  for (int step = 0; step < kDryRunSteps; ++step) {
    util::SleepFor(kDryRunStep);
    const int now = LoadProgress(impl_->progress);
    // The step shrinks near the end so that the sum stops at 100. From 0 the values run 20, 40,
    // 60, 80, 100, and the other five steps add 0 while still taking their second each.
    SetProgress(now + std::min(kDryRunStepProgress, 100 - now));
  }
  return true;
}

ImageInfo CameraTask::KeepImageInfo(const ImageInfo& info) const {
  std::lock_guard<std::mutex> lock(impl_->imageInfoMutex);
  impl_->imageInfo = info;
  return info;
}

ImageInfo CameraTask::KeepImageVersion(std::string version) const {
  std::lock_guard<std::mutex> lock(impl_->imageInfoMutex);
  impl_->imageInfo.version = std::move(version);
  // The return value is copied before the lock is released, so it is a consistent record even if
  // another thread stores a new one right after.
  return impl_->imageInfo;
}

ImageInfo CameraTask::KeepImageInfoRead(ImageVersionReader read) const {
  ImageInfo info;
  info.valid = true;
  std::optional<std::string> version;
  // Uses the form that leaves the error code alone, so asking for image information cannot
  // overwrite the code of an update. `read` is skipped when there is no usable image, and both
  // cases end in the warning below with `valid` still true.
  if (const std::vector<unsigned char>* image = UsableImage()) version = read(*image, Log());
  if (version) {
    info.version = std::move(*version);
  } else {
    LogMessage("Unable to read version information from image.", util::LogLevel::Warning);
  }
  return KeepImageInfo(info);
}

}  // namespace zentrova::fwupdate::backend
