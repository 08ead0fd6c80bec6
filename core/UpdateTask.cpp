#include "core/UpdateTask.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "base/ErrorCode.h"
#include "base/Nullable.h"
#include "core/StringVersionComparator.h"

namespace zentrova::fwupdate::backend {

namespace errorcode = util::errorcode;

namespace {

enum class TaskState : int { Idle = 0, Running = 1, Done = 2 };

// The result of the last run as one word, so that pollers read it without a lock.
enum class RunResult : int { None = -1, Failed = 0, Succeeded = 1 };

}  // namespace

struct UpdateTask::Impl {
  Impl(std::string taskId, std::string taskName)
      : name(std::move(taskName)), id(std::move(taskId)) {}

  // Guards name, id and bundlePath: the texts are read by the worker and set by the front end.
  std::mutex textMutex;
  std::string name;
  std::string id;
  std::atomic<util::ILogger*> logger{nullptr};
  // Replaced only under imageMutex.
  std::unique_ptr<IImageProvider> imageProvider;
  std::atomic<bool> dryRunMode{false};
  std::atomic<bool> stressMode{false};
  std::atomic<bool> powerCycleMiracast{false};
  std::string bundlePath;
  // Guards the two caches; held only to copy a record in or out, never across a hook.
  std::mutex cacheMutex;
  util::nullable<ImageInfo> imageCache;
  util::nullable<DeviceInfo> deviceCache;
  std::atomic<TaskState> state{TaskState::Idle};
  std::mutex imageMutex;
  std::mutex deviceMutex;
  std::atomic<RunResult> result{RunResult::None};
  // Under imageMutex: the bytes read from the provider for this run, and the last reason for a
  // failed open that was logged (one line per reason, however often the record is asked for).
  // Shared with the provider: one copy of the image for the whole run.
  std::shared_ptr<const std::vector<unsigned char>> image;
  bool imageCopied = false;
  std::string loggedOpenError;
  // The code of a start the base refused after the image was read; -1 for none.
  std::atomic<int> startRefusal{errorcode::kNone};
  // What DoVerifyImage named for its refusal; -1 for the base's own code.
  std::atomic<int> imageRefusal{errorcode::kNone};

  template <typename T>
  void Cache(util::nullable<T>& cache, const T& record) {
    std::lock_guard<std::mutex> lock(cacheMutex);
    cache = record;
  }

  template <typename T>
  bool CachedCopy(const util::nullable<T>& cache, T& record) {
    std::lock_guard<std::mutex> lock(cacheMutex);
    if (cache.isNull) return false;
    record = cache.value;
    return true;
  }
};

UpdateTask::UpdateTask(std::string id, std::string name)
    : impl_(std::make_unique<Impl>(std::move(id), std::move(name))) {}

UpdateTask::~UpdateTask() = default;

void UpdateTask::SetId(std::string id) const {
  std::lock_guard<std::mutex> lock(impl_->textMutex);
  impl_->id = std::move(id);
}

std::string UpdateTask::GetId() const {
  std::lock_guard<std::mutex> lock(impl_->textMutex);
  return impl_->id;
}

void UpdateTask::SetName(std::string name) const {
  std::lock_guard<std::mutex> lock(impl_->textMutex);
  impl_->name = std::move(name);
}

std::string UpdateTask::GetName() const {
  std::lock_guard<std::mutex> lock(impl_->textMutex);
  return impl_->name;
}

void UpdateTask::SetLogger(util::ILogger* logger) { impl_->logger.store(logger); }

void UpdateTask::SetImageProvider(std::unique_ptr<IImageProvider> provider) {
  if (impl_->state.load() == TaskState::Running) return;  // the new provider is discarded
  std::unique_ptr<IImageProvider> previous;
  {
    std::lock_guard<std::mutex> lock(impl_->imageMutex);
    previous = std::exchange(impl_->imageProvider, std::move(provider));
    impl_->image.reset();
    impl_->imageCopied = false;
    impl_->loggedOpenError.clear();
  }
  std::lock_guard<std::mutex> lock(impl_->cacheMutex);
  impl_->imageCache.reset();
}

bool UpdateTask::SetProperty(TaskPropertyId id, const TaskPropertyValue& value) {
  if (impl_->state.load() != TaskState::Idle) return false;
  switch (id) {
    case TaskPropertyId::DryRunMode: impl_->dryRunMode.store(value.flag); return true;
    case TaskPropertyId::StressMode: impl_->stressMode.store(value.flag); return true;
    case TaskPropertyId::PowerCycleMiracast:
      impl_->powerCycleMiracast.store(value.flag);
      LogMessage(std::string("SetProperty: PowerCycleMiracast: ") + (value.flag ? "1" : "0"),
                 util::LogLevel::Debug);
      return true;
    case TaskPropertyId::BundlePath: {
      std::lock_guard<std::mutex> lock(impl_->textMutex);
      impl_->bundlePath = value.text;
      return true;
    }
  }
  return DoSetProperty(id, value);
}

ImageInfo UpdateTask::GetImageInfo() const {
  ImageInfo info;
  if (impl_->CachedCopy(impl_->imageCache, info)) return info;

  std::unique_lock<std::mutex> lock(impl_->imageMutex, std::try_to_lock);
  if (!lock.owns_lock()) return {};
  IImageProvider* provider = impl_->imageProvider.get();
  if (provider == nullptr) return {};
  if (!provider->IsOpen()) {
    if (!OpenImage(*provider)) return {};
    if (!DoVerifyImage()) {
      provider->Close();
      impl_->image.reset();
      impl_->imageCopied = false;
      return {};
    }
  }
  info = DoGetImageInfo();
  if (info.name.empty()) info.name = provider->GetSourceName();
  impl_->Cache(impl_->imageCache, info);
  return info;
}

ImageInfo UpdateTask::GetImageInfo(std::string key) const {
  impl_->Cache(impl_->imageCache, ImageInfo{});
  const std::string id = GetId();
  if (id == "tablehub") {
    std::unique_lock<std::mutex> lock(impl_->imageMutex, std::try_to_lock);
    if (!lock.owns_lock()) return {};
    IImageProvider* provider = impl_->imageProvider.get();
    if (provider == nullptr) return {};
    if (!provider->IsOpen()) {
      if (!OpenImage(*provider)) return {};
      if (!DoVerifyImage()) {
        provider->Close();
        impl_->image.reset();
        impl_->imageCopied = false;
        return {};
      }
    }
  }
  ImageInfo info = DoGetImageInfo(std::move(key));
  if (info.name.empty()) info.name = id;
  impl_->Cache(impl_->imageCache, info);
  return info;
}

DeviceInfo UpdateTask::GetDeviceInfo(bool /*unused*/) const {
  DeviceInfo info;
  if (impl_->CachedCopy(impl_->deviceCache, info)) return info;

  std::unique_lock<std::mutex> lock(impl_->deviceMutex, std::try_to_lock);
  if (!lock.owns_lock()) return {};  // an update holds the device: nothing is cached
  // The record says whether the task saw several devices: the controller refuses to start then.
  if (DoOpenDevice()) info = DoGetDeviceInfo(false);
  impl_->Cache(impl_->deviceCache, info);
  return info;
}

DeviceInfo UpdateTask::RefreshDeviceInfo() {
  std::lock_guard<std::mutex> lock(impl_->deviceMutex);
  {
    std::lock_guard<std::mutex> cache(impl_->cacheMutex);
    impl_->deviceCache.reset();
  }
  DoCloseDevice();
  DeviceInfo info;
  if (DoOpenDevice()) info = DoGetDeviceInfo(false);
  impl_->Cache(impl_->deviceCache, info);
  return info;
}

VersionComparator UpdateTask::GetVersionComparator() const {
  return StringVersionComparator<char>{};
}

int UpdateTask::GetErrorCode() const {
  if (impl_->state.load() == TaskState::Running) return -1;
  if (const int refusal = impl_->startRefusal.load(); refusal != errorcode::kNone) return refusal;
  return DoGetErrorCode();
}

bool UpdateTask::PerformUpdate() {
  if (impl_->state.load() != TaskState::Idle) return false;
  std::lock_guard<std::mutex> device(impl_->deviceMutex);
  // Another caller may have run the task while this one waited for the device.
  if (impl_->state.load() != TaskState::Idle) return false;
  impl_->startRefusal = errorcode::kNone;

  // The image comes first, so that nothing reaches the device unless it passes. It is read once
  // per run: an image opened (and checked) for its record is the one checked again and sent.
  std::lock_guard<std::mutex> image(impl_->imageMutex);
  IImageProvider* provider = impl_->imageProvider.get();
  if (provider == nullptr) return false;
  if (!provider->IsOpen() && !OpenImage(*provider)) return false;
  if (!CheckImageForRun(*provider)) return false;

  DoCloseDevice();
  {
    std::lock_guard<std::mutex> lock(impl_->cacheMutex);
    impl_->deviceCache.reset();
  }
  // Not consulted: a task whose device is missing reports that from DoPerformUpdate.
  DoOpenDevice();

  impl_->state.store(TaskState::Running);
  DoPerformUpdate();
  impl_->result.store(RunResult::None);
  bool ok = false;
  if (DoGetUpdateResult(ok)) impl_->result.store(ok ? RunResult::Succeeded : RunResult::Failed);
  impl_->state.store(TaskState::Done);
  return true;
}

bool UpdateTask::CanPerformUpdate() { return DoTaskCanPerformUpdate(); }

bool UpdateTask::CanUseImage() {
  if (impl_->state.load() == TaskState::Running) return false;
  std::lock_guard<std::mutex> image(impl_->imageMutex);
  IImageProvider* provider = impl_->imageProvider.get();
  if (provider == nullptr) return true;
  impl_->startRefusal = errorcode::kNone;
  if (!provider->IsOpen() && !OpenImage(*provider)) {
    // An image that is there (or is meant to be) but cannot be read is refused like one that
    // fails its check; only a task without any image has nothing to refuse.
    if (provider->GetOpenError().empty()) return true;
    impl_->startRefusal = errorcode::kImageReadFail;
    return false;
  }
  return CheckImageForRun(*provider);
}

int UpdateTask::GetUpdateProgress() const {
  switch (impl_->state.load()) {
    case TaskState::Idle: return -1;
    case TaskState::Running: return DoGetUpdateProgress();
    case TaskState::Done: return 100;
  }
  return -1;
}

int UpdateTask::GetTotalUpdateProgress() const { return -1; }

bool UpdateTask::GetUpdateResult(bool& ok) const {
  const RunResult result = impl_->result.load();
  if (result == RunResult::None) return false;
  ok = result == RunResult::Succeeded;
  return true;
}

void UpdateTask::Reset() {
  if (impl_->state.load() == TaskState::Done) {
    impl_->result.store(RunResult::None);
    impl_->state.store(TaskState::Idle);
  }
  impl_->startRefusal = errorcode::kNone;
  {
    std::lock_guard<std::mutex> lock(impl_->cacheMutex);
    impl_->deviceCache.reset();
    impl_->imageCache.reset();
  }
  {
    std::lock_guard<std::mutex> device(impl_->deviceMutex);  // waits for a running update
    DoCloseDevice();
    DoForgetDevice();
  }
  std::lock_guard<std::mutex> image(impl_->imageMutex);
  if (impl_->imageProvider) impl_->imageProvider->Close();
  impl_->image.reset();
  impl_->imageCopied = false;
}

bool UpdateTask::IsDeviceInteresting(unsigned short vendorId, unsigned short productId) const {
  return DoTellIfDeviceIsInteresting(vendorId, productId);
}

void UpdateTask::RevertToDefaultMode() { DoRevertToDefaultMode(); }

bool UpdateTask::PrepareDevice() const { return DoPrepareDevice(); }

// These four open the task's device themselves. They may come from another thread than the
// update's (the window asks for the brand on every progress tick), so they take the device lock;
// while an update or a version read holds it they fail at once instead of sharing the device.
bool UpdateTask::DetectIsMiravolt(bool& isMiravolt) {
  std::unique_lock<std::mutex> lock(impl_->deviceMutex, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  return DoDetectIsMiravolt(isMiravolt);
}

bool UpdateTask::SetMiravoltInfo(bool isMiravolt) {
  std::unique_lock<std::mutex> lock(impl_->deviceMutex, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  return DoSetMiravoltInfo(isMiravolt);
}

bool UpdateTask::ReadBleDeviceName(std::string& name) {
  std::unique_lock<std::mutex> lock(impl_->deviceMutex, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  return DoReadBleDeviceName(name);
}

bool UpdateTask::WriteBleDeviceName(std::string name) {
  std::unique_lock<std::mutex> lock(impl_->deviceMutex, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  return DoWriteBleDeviceName(std::move(name));
}

bool UpdateTask::DoSetProperty(TaskPropertyId, const TaskPropertyValue&) { return false; }

void UpdateTask::DoForgetDevice() {}

bool UpdateTask::DoTaskCanPerformUpdate() { return true; }

void UpdateTask::DoRevertToDefaultMode() {}

bool UpdateTask::DoPrepareDevice() const { return true; }

bool UpdateTask::DoDetectIsMiravolt(bool& isMiravolt) {
  isMiravolt = false;
  return true;
}

bool UpdateTask::DoSetMiravoltInfo(bool) { return true; }

bool UpdateTask::DoReadBleDeviceName(std::string&) { return true; }

bool UpdateTask::DoWriteBleDeviceName(std::string) { return true; }

void UpdateTask::LogMessage(const std::string& message, util::LogLevel level) const {
  if (util::ILogger* logger = impl_->logger.load()) logger->Log(level, message);
}

bool UpdateTask::DryRunModeEnabled() const { return impl_->dryRunMode.load(); }

bool UpdateTask::StressModeEnabled() const { return impl_->stressMode.load(); }

bool UpdateTask::PowerCycleMiracastEnabled() const { return impl_->powerCycleMiracast.load(); }

void UpdateTask::UndoPowerCycleMiracast() { impl_->powerCycleMiracast.store(false); }

std::string UpdateTask::GetBundlePath() const {
  std::lock_guard<std::mutex> lock(impl_->textMutex);
  return impl_->bundlePath;
}

IImageProvider* UpdateTask::GetImageProvider() const { return impl_->imageProvider.get(); }

const std::vector<unsigned char>& UpdateTask::CheckedImage() const {
  static const std::vector<unsigned char> kNoImage;
  return impl_->image ? *impl_->image : kNoImage;
}

bool UpdateTask::HasCheckedImage() const { return impl_->imageCopied; }

void UpdateTask::SetImageRefusalCode(int code) const { impl_->imageRefusal = code; }

bool UpdateTask::OpenImage(IImageProvider& provider) const {
  impl_->image.reset();
  impl_->imageCopied = false;
  if (!provider.Open()) {
    const std::string error = provider.GetOpenError();
    if (!error.empty() && error != impl_->loggedOpenError) LogMessage(error, util::LogLevel::Error);
    impl_->loggedOpenError = error;
    return false;
  }
  impl_->loggedOpenError.clear();
  // Bytes that cannot be had leave the snapshot empty; DoVerifyImage reports an unreadable
  // image itself.
  impl_->image = provider.SharedContents();
  impl_->imageCopied = impl_->image != nullptr;
  return true;
}

bool UpdateTask::CheckImageForRun(IImageProvider& provider) {
  impl_->image = provider.SharedContents();
  impl_->imageCopied = impl_->image != nullptr;
  if (!impl_->imageCopied) {
    LogMessage(
        "Unable to copy firmware image " + provider.GetSourceName() + "; the task does not start.",
        util::LogLevel::Error);
    impl_->startRefusal = errorcode::kImageReadFail;
    return false;
  }
  const std::vector<unsigned char>& image = *impl_->image;
  std::string note;
  if (!provider.VouchFor(image, note)) {
    LogMessage(note, util::LogLevel::Error);
    impl_->startRefusal = errorcode::kImageReadFail;
    return false;
  }
  if (!note.empty()) LogMessage(note, util::LogLevel::Info);
  impl_->imageRefusal = errorcode::kNone;
  if (!DoVerifyImage()) {
    LogMessage("Firmware image " + provider.GetSourceName() +
                   " does not pass its check; the task does not start.",
               util::LogLevel::Error);
    const int named = impl_->imageRefusal.load();
    impl_->startRefusal = named != errorcode::kNone ? named : errorcode::kImageReadFail;
    return false;
  }
  return true;
}

void ActionProgress::Update(int done, int total) const {
  if (done < 0 || total < 1) throw std::logic_error("Numerator and denominator must be positive");
  const int percent =
      done > total
          ? 100
          : static_cast<int>(static_cast<float>(done) * 100.0f / static_cast<float>(total));
  const float fraction = static_cast<float>(percent) / 100.0f;
  // The progress value is polled by other threads while the worker writes it.
  std::atomic_ref<int>(*target).store(static_cast<int>(static_cast<float>(span) * fraction) +
                                      offset);
}

}  // namespace zentrova::fwupdate::backend
