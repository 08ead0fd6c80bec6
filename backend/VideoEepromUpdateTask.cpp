#include "backend/VideoEepromUpdateTask.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

#include "backend/AitDownload.h"
#include "backend/EepromImage.h"
#include "backend/ExtensionUnits.h"
#include "backend/ImageReaders.h"
#include "backend/XuReplies.h"
#include "base/Clock.h"
#include "base/ErrorCode.h"

namespace zentrova::fwupdate::backend {

namespace errorcode = util::errorcode;

namespace {

// The EEPROM needs time to store each byte before the next write.
constexpr int kBytePauseMs = 20;
constexpr int kByteWriteAttempts = 3;

constexpr char kNoDevice[] = "Unable to update video EEPROM: Device is unavailable.";

std::string AddressText(std::uint16_t address) {
  char text[5];
  std::snprintf(text, sizeof(text), "%04x", static_cast<unsigned>(address));
  return text;
}

}  // namespace

struct VideoEepromUpdateTask::Impl {
  explicit Impl(VideoEepromUpdateTask& task) : owner(task) {}

  VideoEepromUpdateTask& owner;
  // imageParsed and blocks are used under the base's image lock only.
  bool imageParsed = false;
  std::atomic<bool> isMiravolt{false};
  std::vector<S19Block> blocks;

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

  // Points the camera's EEPROM access at `address` (low byte first).
  util::Result SelectAddress(std::uint16_t address) {
    const std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(address & 0xFF),
                                          static_cast<std::uint8_t>(address >> 8)};
    return owner.Device()->SetXuControl(*TXU_EEPROM_ADDRESS.unit, TXU_EEPROM_ADDRESS.selector,
                                        bytes);
  }

  bool WriteEepromByte(std::uint16_t address, std::uint8_t value) {
    util::Result result = SelectAddress(address);
    if (!result) {
      owner.LogMessage(WriteFailureText(TXU_EEPROM_ADDRESS) + result.ToString(),
                       util::LogLevel::Error);
      return false;
    }
    result =
        owner.Device()->SetXuControl(*TXU_EEPROM_ACCESS.unit, TXU_EEPROM_ACCESS.selector, {value});
    if (!result) {
      owner.LogMessage(WriteFailureText(TXU_EEPROM_ACCESS) + result.ToString(),
                       util::LogLevel::Error);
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
      std::string message =
          "Failure to write EEPROM byte at address 0x" + AddressText(address) + ".";
      const int left = kByteWriteAttempts - attempt;
      if (left > 0) {
        owner.LogMessage(message + " Retrying (" + std::to_string(left) + " attempts left) ...",
                         util::LogLevel::Warning);
      } else {
        owner.LogMessage(message, util::LogLevel::Error);
      }
    }
  }

  bool WriteBrand() {
    return WriteEepromByte(kEepromBrandAddress, isMiravolt ? kBrandMiravolt : kBrandZentrova);
  }

  bool DetectIsMiravolt(bool& detected) {
    util::Result result = SelectAddress(kEepromBrandAddress);
    if (!result) {
      owner.LogMessage(ReadFailureText(TXU_EEPROM_ADDRESS) + result.ToString(),
                       util::LogLevel::Error);
      return false;
    }
    std::vector<std::uint8_t> reply;
    result =
        owner.Device()->GetXuControl(*TXU_EEPROM_ACCESS.unit, TXU_EEPROM_ACCESS.selector, reply);
    // An empty reply has no brand byte: it counts as a failed read.
    if (!result || reply.empty()) {
      owner.LogMessage(ReadFailureText(TXU_EEPROM_ACCESS) + result.ToString(),
                       util::LogLevel::Error);
      return false;
    }
    switch (reply[0]) {
      case kBrandMiravolt:
        detected = true;
        break;
      case kBrandUnset:
        owner.LogMessage("Unable to find device brand in EEPROM. Assume Zentrova!",
                         util::LogLevel::Info);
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
    : CameraTask("eeprom", "Update Video EEPROM", kNoDevice, errorcode::kEepromNotAvailable),
      impl_(std::make_unique<Impl>(*this)) {}

VideoEepromUpdateTask::~VideoEepromUpdateTask() = default;

bool VideoEepromUpdateTask::DoVerifyImage() const {
  if (GetImageProvider() == nullptr) return false;
  if (!impl_->ParseImage()) {
    LogMessage("Video EEPROM image verification failed: Unable to parse image.",
               util::LogLevel::Error);
    return false;
  }
  const auto first = EepromByteAt(impl_->blocks, kEepromSignatureAddress0);
  const auto second = EepromByteAt(impl_->blocks, kEepromSignatureAddress1);
  if (!first || !second) {
    LogMessage("Video EEPROM image verification failed: Unable to read signature.",
               util::LogLevel::Error);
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
    return KeepImageInfo(info);
  }
  const auto major = EepromByteAt(impl_->blocks, kEepromVersionMajorAddress);
  const auto minor = EepromByteAt(impl_->blocks, kEepromVersionMinorAddress);
  if (major && minor) {
    info.version = std::to_string(*major) + "." + std::to_string(*minor);
  } else {
    LogMessage("Unable to read version information from image.", util::LogLevel::Warning);
  }
  return KeepImageInfo(info);
}

ImageInfo VideoEepromUpdateTask::DoGetImageInfo(std::string key) const {
  return KeepImageVersion(VersionFromSummary(key, "eeprom"));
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
  const bool written = impl_->WriteBrand();
  DoCloseDevice();
  return written;
}

bool VideoEepromUpdateTask::DoUpdateCamera() {
  if (!impl_->imageParsed) {
    return Fail("Unable to update video EEPROM: Image data is invalid.",
                errorcode::kEepromInvalidData);
  }
  LogMessage(
      "Video device EEPROM image is " + std::to_string(EepromDataSize(impl_->blocks)) + " bytes.",
      util::LogLevel::Debug);
  return WriteOrDryRun([this] {
    const ActionProgress send{&Progress(), 90, 0};
    impl_->SendImage(send);
    SetProgress(send.offset + send.span);
    // The image carries no brand; put back the one the camera had.
    impl_->WriteBrand();
    RebootDevice(*Device(), Log());
    return true;
  });
}

std::string VideoEepromUpdateTask::DoReadDeviceVersion(uvc::IUvcDevice& device) const {
  const TaskLog log = Log();
  const auto first = ReadVersionReply(device, IXU_EEPROM_VERSION, log);
  const auto second = ReadVersionReply(device, IXU_EEPROM_VERSION, log);
  return first && second ? EepromVersionText(*second) : std::string();
}

}  // namespace zentrova::fwupdate::backend
