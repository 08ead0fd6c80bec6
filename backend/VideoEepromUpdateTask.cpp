#include "backend/VideoEepromUpdateTask.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

#include "backend/AitDownload.h"
#include "backend/CameraTaskSteps.h"
#include "backend/EepromImage.h"
#include "backend/ExtensionUnits.h"
#include "backend/ImageReaders.h"
#include "backend/TaskErrorCodes.h"
#include "backend/XuReplies.h"
#include "base/Clock.h"
#include "base/Nullable.h"
#include "device/UsbId.h"

namespace zentrova::fwupdate::backend {

namespace {

// The EEPROM needs time to store each byte before the next write.
constexpr int kBytePauseMs = 20;
constexpr int kByteWriteAttempts = 3;

std::string AddressText(std::uint16_t address) {
  char text[5];
  std::snprintf(text, sizeof(text), "%04x", static_cast<unsigned>(address));
  return text;
}

}  // namespace

struct VideoEepromUpdateTask::Impl {
  using S19Block = backend::S19Block;

  explicit Impl(VideoEepromUpdateTask& task) : owner(task) {}

  // Guards imageInfo: the keyed image-info hook runs outside the base's image lock.
  std::mutex imageInfoMutex;
  ImageInfo imageInfo;
  VideoEepromUpdateTask& owner;
  // imageParsed and blocks are used under the base's image lock only.
  bool imageParsed = false;
  std::atomic<bool> isMiravolt{false};
  std::vector<S19Block> blocks;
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

  bool ParseImage() {
    imageParsed = false;
    blocks.clear();
    const IImageProvider* provider = owner.GetImageProvider();
    if (provider == nullptr) {
      owner.LogMessage("Unable to obtain firmware image.", util::LogLevel::Error);
      return false;
    }
    std::vector<unsigned char> image;
    if (!provider->GetContents(image) || image.empty()) {
      owner.LogMessage("Unable to read firmware image data.", util::LogLevel::Error);
      return false;
    }
    imageParsed = static_cast<bool>(ParseS19Image(image, blocks));
    return imageParsed;
  }

  bool WriteEepromByte(std::uint16_t address, std::uint8_t value) {
    const TaskLog log = Log();
    const std::vector<std::uint8_t> addressBytes{static_cast<std::uint8_t>(address & 0xFF),
                                                 static_cast<std::uint8_t>(address >> 8)};
    util::Result result =
        device->SetXuControl(*TXU_EEPROM_ADDRESS.unit, TXU_EEPROM_ADDRESS.selector, addressBytes);
    if (!result) {
      log(WriteFailureText(TXU_EEPROM_ADDRESS) + result.ToString(), util::LogLevel::Error);
      return false;
    }
    result = device->SetXuControl(*TXU_EEPROM_ACCESS.unit, TXU_EEPROM_ACCESS.selector, {value});
    if (!result) {
      log(WriteFailureText(TXU_EEPROM_ACCESS) + result.ToString(), util::LogLevel::Error);
      return false;
    }
    return true;
  }

  // Every byte of every record, paced and retried; a byte that fails three times is skipped.
  void SendImage(const ActionProgress& step) {
    owner.LogMessage("Sending EEPROM image data ...", util::LogLevel::Info);
    const int total = static_cast<int>(EepromDataSize(blocks));
    int written = 0;
    for (const S19Block& block : blocks) {
      for (const S19Record& record : block.records) {
        for (std::size_t i = 0; i < record.data.size(); ++i) {
          WriteWithRetries(static_cast<std::uint16_t>(record.start + i), record.data[i]);
        }
        written += static_cast<int>(record.data.size());
        if (total >= 1) step.Update(written, total);
      }
    }
    owner.LogMessage("Done sending EEPROM image data.", util::LogLevel::Info);
  }

  void WriteWithRetries(std::uint16_t address, std::uint8_t value) {
    for (int attempt = 1; attempt <= kByteWriteAttempts; ++attempt) {
      util::SleepFor(std::chrono::milliseconds(kBytePauseMs));
      if (WriteEepromByte(address, value)) return;
      std::string message = "Failure to write EEPROM byte at address 0x" + AddressText(address) + ".";
      const int left = kByteWriteAttempts - attempt;
      if (left > 0) {
        owner.LogMessage(message + " Retrying (" + std::to_string(left) + " attempts left) ...",
                         util::LogLevel::Warning);
      } else {
        owner.LogMessage(message, util::LogLevel::Error);
      }
    }
  }

  bool Fail(const std::string& message, int code) {
    owner.LogMessage(message, util::LogLevel::Error);
    errorCode = code;
    return false;
  }

  bool PerformUpdate() {
    StoreProgress(progress, 0);
    if (!device) {
      return Fail("Unable to update video EEPROM: Device is unavailable.",
                  errorcode::kEepromDeviceNotAvailable);
    }
    if (!imageParsed) {
      return Fail("Unable to update video EEPROM: Image data is invalid.",
                  errorcode::kEepromDeviceInvalidData);
    }
    owner.LogMessage("Video device EEPROM image is " + std::to_string(EepromDataSize(blocks)) + " bytes.",
                     util::LogLevel::Debug);

    if (owner.DryRunModeEnabled()) {
      DryRun(progress);
      return true;
    }

    const ActionProgress send{&progress, 90, 0};
    SendImage(send);
    StoreProgress(progress, send.offset + send.span);

    // The image carries no brand; put back the one the camera had.
    WriteEepromByte(kEepromBrandAddress, isMiravolt ? kBrandMiravolt : kBrandZentrova);
    RebootDevice(*device, Log());
    return true;
  }

  bool DetectIsMiravolt(bool& detected) {
    const TaskLog log = Log();
    const std::vector<std::uint8_t> address{static_cast<std::uint8_t>(kEepromBrandAddress & 0xFF),
                                            static_cast<std::uint8_t>(kEepromBrandAddress >> 8)};
    util::Result result =
        device->SetXuControl(*TXU_EEPROM_ADDRESS.unit, TXU_EEPROM_ADDRESS.selector, address);
    if (!result) {
      log(ReadFailureText(TXU_EEPROM_ADDRESS) + result.ToString(), util::LogLevel::Error);
      return false;
    }
    std::vector<std::uint8_t> reply;
    result = device->GetXuControl(*TXU_EEPROM_ACCESS.unit, TXU_EEPROM_ACCESS.selector, reply);
    // An empty reply has no brand byte: it counts as a failed read.
    if (!result || reply.empty()) {
      log(ReadFailureText(TXU_EEPROM_ACCESS) + result.ToString(), util::LogLevel::Error);
      return false;
    }
    switch (reply[0]) {
      case kBrandMiravolt:
        detected = true;
        break;
      case kBrandUnset:
        log("Unable to find device brand in EEPROM. Assume Zentrova!", util::LogLevel::Info);
        return false;
      default:  // kBrandZentrova and any unknown value
        detected = false;
        break;
    }
    isMiravolt = detected;
    return true;
  }
};

VideoEepromUpdateTask::VideoEepromUpdateTask()
    : UpdateTask("eeprom", "Update Video EEPROM"), impl_(std::make_unique<Impl>(*this)) {}

VideoEepromUpdateTask::~VideoEepromUpdateTask() = default;

bool VideoEepromUpdateTask::DoVerifyImage() const {
  if (GetImageProvider() == nullptr) return false;
  if (!impl_->ParseImage()) {
    LogMessage("Video EEPROM image verification failed: Unable to parse image.", util::LogLevel::Error);
    return false;
  }
  const auto first = EepromByteAt(impl_->blocks, kEepromSignatureAddress0);
  const auto second = EepromByteAt(impl_->blocks, kEepromSignatureAddress1);
  if (!first || !second) {
    LogMessage("Video EEPROM image verification failed: Unable to read signature.", util::LogLevel::Error);
    return false;
  }
  if (*first != kEepromSignature0 || *second != kEepromSignature1) {
    LogMessage("Video EEPROM image verification failed: Invalid signature.", util::LogLevel::Error);
    return false;
  }
  LogMessage("Video EEPROM image verification succeeded.", util::LogLevel::Debug);
  return true;
}

ImageInfo VideoEepromUpdateTask::DoGetImageInfo() const {
  ImageInfo info;
  info.valid = true;
  if (!impl_->ParseImage()) {
    LogMessage("Unable to parse EEPROM image.", util::LogLevel::Error);
  } else {
    const auto major = EepromByteAt(impl_->blocks, kEepromVersionMajorAddress);
    const auto minor = EepromByteAt(impl_->blocks, kEepromVersionMinorAddress);
    if (major && minor) {
      info.version = std::to_string(*major) + "." + std::to_string(*minor);
    } else {
      LogMessage("Unable to read version information from image.", util::LogLevel::Warning);
    }
  }
  std::lock_guard<std::mutex> lock(impl_->imageInfoMutex);
  impl_->imageInfo = info;
  return info;
}

ImageInfo VideoEepromUpdateTask::DoGetImageInfo(std::string key) const {
  std::lock_guard<std::mutex> lock(impl_->imageInfoMutex);
  impl_->imageInfo.version = VersionFromSummary(key, "eeprom");
  return impl_->imageInfo;
}

bool VideoEepromUpdateTask::DoOpenDevice() const { return impl_->OpenDevice(); }

DeviceInfo VideoEepromUpdateTask::DoGetDeviceInfo(bool /*unused*/) const {
  DeviceInfo info;
  if (!impl_->device) return info;
  info.valid = true;
  info.name = impl_->device->GetFriendlyName();
  info.serial = impl_->device->GetDevicePath();  // the device path is the serial
  const TaskLog log = impl_->Log();
  const auto first = ReadVersionReply(*impl_->device, IXU_EEPROM_VERSION, log);
  const auto second = ReadVersionReply(*impl_->device, IXU_EEPROM_VERSION, log);
  if (first && second) info.version = EepromVersionText(*second);
  return info;
}

void VideoEepromUpdateTask::DoCloseDevice() const { impl_->device.reset(); }

bool VideoEepromUpdateTask::DoDetectMultipleDevices() const { return false; }

bool VideoEepromUpdateTask::DoPerformUpdate() {
  impl_->errorCode = errorcode::kNone;
  const bool ok = impl_->PerformUpdate();
  StoreProgress(impl_->progress, 100);
  impl_->updateResult = ok;
  return ok;
}

int VideoEepromUpdateTask::DoGetUpdateProgress() const { return LoadProgress(impl_->progress); }

int VideoEepromUpdateTask::DoGetErrorCode() const { return impl_->errorCode; }

bool VideoEepromUpdateTask::DoGetUpdateResult(bool& ok) const {
  if (impl_->updateResult.isNull) return false;
  ok = impl_->updateResult.value;
  return true;
}

bool VideoEepromUpdateTask::DoTellIfDeviceIsInteresting(unsigned short vendorId,
                                                        unsigned short productId) const {
  return vendorId == util::kMakerVendorId && productId == kCameraProductId;
}

bool VideoEepromUpdateTask::DoDetectIsMiravolt(bool& isMiravolt) {
  isMiravolt = false;
  if (!DoOpenDevice()) return false;
  const bool detected = impl_->DetectIsMiravolt(isMiravolt);
  DoCloseDevice();
  return detected;
}

bool VideoEepromUpdateTask::DoSetMiravoltInfo(bool isMiravolt) {
  if (!DoOpenDevice()) return false;
  impl_->isMiravolt = isMiravolt;
  const bool written =
      impl_->WriteEepromByte(kEepromBrandAddress, isMiravolt ? kBrandMiravolt : kBrandZentrova);
  DoCloseDevice();
  return written;
}

}  // namespace zentrova::fwupdate::backend
