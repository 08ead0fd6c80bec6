#include "backend/VideoEepromUpdateTask.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backend/AitDownload.h"
#include "backend/CameraTasks.h"
#include "backend/EepromImage.h"
#include "backend/ExtensionUnits.h"
#include "backend/ImageReaders.h"
#include "backend/XuReplies.h"
#include "base/Clock.h"
#include "base/ErrorCode.h"
#include "platform/UsbConstants.h"

namespace zentrova::fwupdate::backend {

namespace errorcode = util::errorcode;

namespace {

// The EEPROM needs time to store each byte before the next access.
constexpr auto kBytePause = std::chrono::milliseconds(20);
// Tries of one byte: a failed write and a byte that reads back wrong each use one.
constexpr int kByteWriteAttempts = 3;

constexpr char kId[] = "eeprom";
constexpr char kName[] = "Update Video EEPROM";
constexpr char kNoDevice[] = "Unable to update video EEPROM: Device is unavailable.";

std::string Hex(unsigned value, int digits) {
  char text[8];
  std::snprintf(text, sizeof(text), "%0*x", digits, value);
  return text;
}

std::string AddressText(std::uint16_t address) { return Hex(address, 4); }

bool IsVersionAddress(std::uint16_t address) {
  return address == kEepromVersionMinorAddress || address == kEepromVersionMajorAddress;
}

// Bytes without which the image is no image: the camera must take these, not skip them.
bool IsEssentialAddress(std::uint16_t address) {
  return address == kEepromSignatureAddress0 || address == kEepromSignatureAddress1 ||
         IsVersionAddress(address);
}

enum class ImageCheck { Ok, NoImage, Unparsable, PastEnd, Conflict };

// How one try of a byte went.
enum class ByteTry { Written, AddressRefused, Failed };

}  // namespace

struct VideoEepromUpdateTask::Impl {
  explicit Impl(VideoEepromUpdateTask& task) : owner(task) {}

  VideoEepromUpdateTask& owner;
  // imageParsed, blocks, map and mapProblem are used under the base's image lock only.
  bool imageParsed = false;
  std::atomic<bool> isMiravolt{false};
  std::vector<S19Block> blocks;
  EepromMap map;
  EepromMapResult mapProblem;

  // Parses the run's image and merges its records into `map`.
  ImageCheck ParseImage() {
    imageParsed = false;
    blocks.clear();
    map.Clear();
    mapProblem = {};
    if (owner.GetImageProvider() == nullptr) {
      owner.LogMessage("Unable to obtain firmware image.", util::LogLevel::Error);
      return ImageCheck::NoImage;
    }
    const std::vector<unsigned char>& image = owner.CheckedImage();
    if (!owner.HasCheckedImage() || image.empty()) {
      owner.LogMessage("Unable to read firmware image data.", util::LogLevel::Error);
      return ImageCheck::NoImage;
    }
    if (!ParseS19Image(image, blocks)) return ImageCheck::Unparsable;
    mapProblem = map.Merge(blocks);
    switch (mapProblem.error) {
      case EepromMapError::PastEnd: return ImageCheck::PastEnd;
      case EepromMapError::Conflict: return ImageCheck::Conflict;
      case EepromMapError::None: break;
    }
    imageParsed = true;
    return ImageCheck::Ok;
  }

  // Points the camera's EEPROM access at `address` (low byte first).
  util::Result SelectAddress(std::uint16_t address) {
    const std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(address & 0xFF),
                                          static_cast<std::uint8_t>(address >> 8)};
    return owner.Device()->SetXuControl(*TXU_EEPROM_ADDRESS.unit, TXU_EEPROM_ADDRESS.selector,
                                        bytes);
  }

  // Only the camera's own out-of-range answer puts an address outside its window; a refusal it
  // does not explain, or a transfer that failed, is a failed write like any other.
  bool AddressOutOfRange() {
    std::uint8_t code = 0;
    return owner.Device()->GetRequestErrorCode(code) &&
           code == platform::usb::uvc::kErrorOutOfRange;
  }

  ByteTry Write(std::uint16_t address, std::uint8_t value) {
    util::Result result = SelectAddress(address);
    if (!result) {
      owner.LogMessage(WriteFailureText(TXU_EEPROM_ADDRESS) + result.ToString(),
                       util::LogLevel::Error);
      return AddressOutOfRange() ? ByteTry::AddressRefused : ByteTry::Failed;
    }
    result =
        owner.Device()->SetXuControl(*TXU_EEPROM_ACCESS.unit, TXU_EEPROM_ACCESS.selector, {value});
    if (!result) {
      owner.LogMessage(WriteFailureText(TXU_EEPROM_ACCESS) + result.ToString(),
                       util::LogLevel::Error);
      return ByteTry::Failed;
    }
    return ByteTry::Written;
  }

  bool WriteEepromByte(std::uint16_t address, std::uint8_t value) {
    return Write(address, value) == ByteTry::Written;
  }

  // The byte the camera holds at `address`; nothing, with the reason in `failure`, when it
  // cannot be read. Reads need no pause: only a write keeps the EEPROM busy.
  std::optional<std::uint8_t> ReadByte(std::uint16_t address, std::string& failure) {
    util::Result result = SelectAddress(address);
    if (!result) {
      failure = WriteFailureText(TXU_EEPROM_ADDRESS) + result.ToString();
      return std::nullopt;
    }
    std::vector<std::uint8_t> reply;
    result =
        owner.Device()->GetXuControl(*TXU_EEPROM_ACCESS.unit, TXU_EEPROM_ACCESS.selector, reply);
    if (!result) {
      failure = ReadFailureText(TXU_EEPROM_ACCESS) + result.ToString();
      return std::nullopt;
    }
    if (reply.size() != TXU_EEPROM_ACCESS.length) {
      failure = InvalidDataText(TXU_EEPROM_ACCESS);
      return std::nullopt;
    }
    return reply[0];
  }

  // Whether the camera holds `value` at `address`, logging why not.
  bool ReadsBack(std::uint16_t address, std::uint8_t value) {
    std::string failure;
    const std::optional<std::uint8_t> held = ReadByte(address, failure);
    if (!held) {
      owner.LogMessage(failure, util::LogLevel::Error);
      return false;
    }
    const std::uint8_t read = *held;
    if (read != value) {
      owner.LogMessage("EEPROM byte at address 0x" + AddressText(address) + " reads back 0x" +
                           Hex(read, 2) + " instead of 0x" + Hex(value, 2) + ".",
                       util::LogLevel::Error);
      return false;
    }
    return true;
  }

  // One failed try of a byte, with the tries it has left.
  void LogFailedTry(std::uint16_t address, int left) {
    const std::string message =
        "Failure to write EEPROM byte at address 0x" + AddressText(address) + ".";
    if (left > 0) {
      owner.LogMessage(message + " Retrying (" + std::to_string(left) + " attempts left) ...",
                       util::LogLevel::Warning);
    } else {
      owner.LogMessage(message, util::LogLevel::Error);
    }
  }

  struct PendingByte {
    EepromByte byte;
    int triesLeft = kByteWriteAttempts;
    bool counted = false;  // in the progress, from its first write on
  };

  // Paced writes of the byte until one goes through or its tries are used up.
  ByteTry WriteWithRetries(PendingByte& pending) {
    ByteTry outcome = ByteTry::Failed;
    while (pending.triesLeft > 0) {
      util::SleepFor(kBytePause);
      outcome = Write(pending.byte.address, pending.byte.value);
      if (outcome == ByteTry::Written) return outcome;
      LogFailedTry(pending.byte.address, --pending.triesLeft);
    }
    return outcome;
  }

  // Writes `bytes`, then reads each back once the last write had its pause; a byte that reads
  // back wrong is written again, within its tries. A byte whose address the camera refuses is
  // skipped (unless the image cannot do without it); any other byte that cannot be written
  // ends the send. `done` is told once of every byte written or skipped, as the writes (which
  // take the time) go.
  bool WriteAndVerify(const std::vector<EepromByte>& bytes, const std::function<void()>& done) {
    std::vector<PendingByte> pending;
    pending.reserve(bytes.size());
    for (const EepromByte& byte : bytes) pending.push_back({byte});
    while (!pending.empty()) {
      std::vector<PendingByte> written;
      written.reserve(pending.size());
      for (PendingByte& byte : pending) {
        switch (WriteWithRetries(byte)) {
          case ByteTry::Written:
            if (!byte.counted) done();
            byte.counted = true;
            written.push_back(byte);
            break;
          case ByteTry::AddressRefused:
            if (IsEssentialAddress(byte.byte.address)) {
              owner.LogMessage("The camera refuses EEPROM address 0x" +
                                   AddressText(byte.byte.address) +
                                   ", which the image cannot do without.",
                               util::LogLevel::Error);
              return false;
            }
            done();  // skipped, as the camera's window ends before it
            break;
          case ByteTry::Failed: return false;
        }
      }
      if (written.empty()) break;
      util::SleepFor(kBytePause);  // the last write is stored before it is read
      pending.clear();
      for (PendingByte& byte : written) {
        if (ReadsBack(byte.byte.address, byte.byte.value)) continue;
        LogFailedTry(byte.byte.address, --byte.triesLeft);
        if (byte.triesLeft == 0) return false;
        pending.push_back(byte);
      }
    }
    return true;
  }

  // The image's bytes with the camera's brand in place of the image's own brand byte, then the
  // version bytes, which go last: an update that stops half way never shows the new version.
  bool SendImage(const ActionProgress& step) {
    owner.LogMessage("Sending EEPROM image data ...", util::LogLevel::Info);
    std::vector<EepromByte> body;
    std::vector<EepromByte> version;
    body.reserve(map.Bytes().size() + 1);
    for (const EepromByte& byte : map.Bytes()) {
      if (IsVersionAddress(byte.address)) {
        version.push_back(byte);
      } else if (byte.address != kEepromBrandAddress) {
        body.push_back(byte);
      }
    }
    const EepromByte brand{kEepromBrandAddress, isMiravolt ? kBrandMiravolt : kBrandZentrova};
    body.insert(std::lower_bound(
                    body.begin(), body.end(), brand,
                    [](const EepromByte& a, const EepromByte& b) { return a.address < b.address; }),
                brand);

    // Each write wears the EEPROM and costs its pause: a byte the camera already holds is
    // left as it is (a resumed run finishes what the interrupted one left).
    const std::size_t all = body.size() + version.size();
    std::erase_if(body, [this](const EepromByte& byte) { return Holds(byte); });
    std::erase_if(version, [this](const EepromByte& byte) { return Holds(byte); });
    const std::size_t writing = body.size() + version.size();
    owner.LogMessage(std::to_string(all - writing) + " of " + std::to_string(all) +
                         " EEPROM bytes already held the image's values; writing " +
                         std::to_string(writing) + ".",
                     util::LogLevel::Info);

    const int total = static_cast<int>(writing);
    int through = 0;
    const auto done = [&] { step.Update(++through, total); };
    if (!WriteAndVerify(body, done) || !WriteAndVerify(version, done)) return false;
    owner.LogMessage("Done sending EEPROM image data.", util::LogLevel::Info);
    return true;
  }

  // Whether the camera already holds the byte; a byte that cannot be read is written.
  bool Holds(const EepromByte& byte) {
    std::string failure;
    const std::optional<std::uint8_t> held = ReadByte(byte.address, failure);
    if (!held) {
      owner.LogMessage(
          "EEPROM byte at address 0x" + AddressText(byte.address) +
              " cannot be read before it is written:" + (failure.empty() ? "" : " " + failure),
          util::LogLevel::Debug);
      return false;
    }
    return *held == byte.value;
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
      case kBrandMiravolt: detected = true; break;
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
    : CameraTask(kId, kName, kNoDevice, errorcode::kEepromNotAvailable),
      impl_(std::make_unique<Impl>(*this)) {}

VideoEepromUpdateTask::~VideoEepromUpdateTask() = default;

bool VideoEepromUpdateTask::DoVerifyImage() const {
  if (GetImageProvider() == nullptr) return false;
  // An image that fails here is invalid EEPROM data, whatever the reason.
  SetImageRefusalCode(errorcode::kEepromInvalidData);
  const std::string failed = "Video EEPROM image verification failed: ";
  const EepromMapResult& problem = impl_->mapProblem;
  switch (impl_->ParseImage()) {
    case ImageCheck::NoImage:
    case ImageCheck::Unparsable:
      LogMessage(failed + "Unable to parse image.", util::LogLevel::Error);
      return false;
    case ImageCheck::PastEnd:
      LogMessage(failed + "The record of " + std::to_string(problem.length) +
                     " bytes at address 0x" +
                     AddressText(static_cast<std::uint16_t>(problem.address)) +
                     " runs past address 0xffff.",
                 util::LogLevel::Error);
      return false;
    case ImageCheck::Conflict:
      LogMessage(failed + "Two records give address 0x" +
                     AddressText(static_cast<std::uint16_t>(problem.address)) +
                     " different values.",
                 util::LogLevel::Error);
      return false;
    case ImageCheck::Ok: break;
  }
  const auto first = impl_->map.At(kEepromSignatureAddress0);
  const auto second = impl_->map.At(kEepromSignatureAddress1);
  if (!first || !second) {
    LogMessage(failed + "Unable to read signature.", util::LogLevel::Error);
    return false;
  }
  if (*first != kEepromSignature0 || *second != kEepromSignature1) {
    LogMessage(failed + "Invalid signature.", util::LogLevel::Error);
    return false;
  }
  LogMessage("Video EEPROM image verification succeeded.", util::LogLevel::Debug);
  return true;
}

ImageInfo VideoEepromUpdateTask::DoGetImageInfo() const {
  ImageInfo info;
  info.valid = true;
  if (impl_->ParseImage() != ImageCheck::Ok) {
    LogMessage("Unable to parse EEPROM image.", util::LogLevel::Error);
    return KeepImageInfo(info);
  }
  const auto major = impl_->map.At(kEepromVersionMajorAddress);
  const auto minor = impl_->map.At(kEepromVersionMinorAddress);
  if (major && minor) {
    info.version = std::to_string(*major) + "." + std::to_string(*minor);
  } else {
    LogMessage("Unable to read version information from image.", util::LogLevel::Warning);
  }
  return KeepImageInfo(info);
}

ImageInfo VideoEepromUpdateTask::DoGetImageInfo(std::string key) const {
  return KeepImageVersion(VersionFromSummary(key, kId));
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
    const bool sent = impl_->SendImage(send);
    SetProgress(send.offset + send.span);
    if (!sent) {
      return Fail("Unable to update video EEPROM: Failed to send image data.",
                  errorcode::kEepromSendDataFail);
    }
    if (!RebootDevice(*Device(), Log())) {
      return Fail("Unable to update video EEPROM: Reboot failed.", errorcode::kEepromSendDataFail);
    }
    return true;
  });
}

std::string VideoEepromUpdateTask::DoReadDeviceVersion(uvc::IUvcDevice& device) const {
  const TaskLog log = Log();
  const auto first = ReadVersionReply(device, IXU_EEPROM_VERSION, log);
  const auto second = ReadVersionReply(device, IXU_EEPROM_VERSION, log);
  return first && second ? EepromVersionText(*second) : std::string();
}

TaskDescription VideoEepromUpdateTask::Description() {
  TaskDescription task;
  task.id = kId;
  task.displayName = kName;
  task.imageName = "EEPROM";
  task.readImageVersion = [](std::span<const unsigned char> image) -> std::optional<std::string> {
    std::vector<S19Block> blocks;
    EepromMap map;
    if (!ParseS19Image(image, blocks) || !map.Merge(blocks)) return std::nullopt;
    const auto major = map.At(kEepromVersionMajorAddress);
    const auto minor = map.At(kEepromVersionMinorAddress);
    if (!major || !minor) return std::nullopt;
    return std::to_string(*major) + "." + std::to_string(*minor);
  };
  task.progressGroup = "video";
  task.errorCodes = {
      {errorcode::kEepromNotAvailable, "IDS_ERROR_VIDEO_EEPROM_DEVICE_NOT_AVAILABLE"},
      {errorcode::kEepromInvalidData, "IDS_ERROR_VIDEO_EEPROM_DEVICE_INVALID_DATA"},
      {errorcode::kEepromSendDataFail, "IDS_ERROR_VIDEO_EEPROM_DEVICE_SEND_DATA_FAIL"},
  };
  for (const XuControl* control :
       {&IXU_EEPROM_VERSION, &TXU_EEPROM_ADDRESS, &TXU_EEPROM_ACCESS, &REBOOT_CONTROL}) {
    task.extensionUnits.push_back(DescribedControl(*control));
  }
  return task;
}

}  // namespace zentrova::fwupdate::backend
