#pragma once
// The shell of the three camera tasks: the open camera, the progress word, the error code, the
// outcome and the image record, with the hooks that are the same for all three.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/TaskLog.h"
#include "core/UpdateTask.h"
#include "device/IUvcDevice.h"

namespace zentrova::uvc {
class CameraPin;
}

namespace zentrova::fwupdate::backend {

// The progress word: the worker writes it while other threads poll it.
inline void StoreProgress(int& progress, int value) { std::atomic_ref<int>(progress).store(value); }
inline int LoadProgress(int& progress) { return std::atomic_ref<int>(progress).load(); }

class CameraTask : public UpdateTask {
 public:
  ~CameraTask() override;

  // The tasks of one backend share one pin, so that every task of a run opens the camera the
  // first one opened. Each task has a pin of its own until then.
  void ShareCameraPin(std::shared_ptr<uvc::CameraPin> pin);

 protected:
  // An update without an open camera fails at once with `noDeviceText` and `noDeviceCode`.
  CameraTask(std::string id, std::string name, std::string noDeviceText, int noDeviceCode);

  // Opens the maker's camera (product 0x0881) when it is not below one of the excluded hubs:
  // the pinned camera, or the first such camera, which is pinned then.
  bool DoOpenDevice() const override;
  void DoCloseDevice() const override;
  // Releases the pin: after a Reset the next open takes the first camera again.
  void DoForgetDevice() override;
  // The camera's name, serial and the version DoReadDeviceVersion reads, and whether more than
  // one camera was attached when it was opened; empty without an open camera.
  DeviceInfo DoGetDeviceInfo(bool unused) const override;
  // Whether more than one camera was attached at the last open.
  bool DoDetectMultipleDevices() const override;
  // Clears the error code and runs DoUpdateCamera from progress 0 when a camera is open; ends at
  // progress 100 and keeps the outcome.
  bool DoPerformUpdate() override;
  int DoGetUpdateProgress() const override;
  int DoGetErrorCode() const override;
  bool DoGetUpdateResult(bool& ok) const override;
  // The maker's vendor id with the camera's product id.
  bool DoTellIfDeviceIsInteresting(unsigned short vendorId,
                                   unsigned short productId) const override;

  // What each camera task adds: the update of the open camera, and how it reads the camera's
  // version (empty when that fails).
  virtual bool DoUpdateCamera() = 0;
  virtual std::string DoReadDeviceVersion(uvc::IUvcDevice& device) const = 0;

  // For the concrete tasks.
  TaskLog Log() const;
  // Logs `message` at error level, keeps `code` as the task's error code and answers false.
  bool Fail(const std::string& message, int code);
  StepFailure Failure();
  uvc::IUvcDevice* Device() const;
  int& Progress();
  void SetProgress(int value);

  // The run's image as the base checked it (CheckedImage); null, after logging why at error
  // level, when there is no provider or no image. The second form also keeps the error code of
  // the failure. Valid where CheckedImage is.
  const std::vector<unsigned char>* UsableImage() const;
  const std::vector<unsigned char>* UsableImageForUpdate();
  // The check of the run's firmware image: it was copied, holds `minimumSize` bytes at least and
  // begins with `signature`. Logs why it fails, or `passedText` at debug level.
  bool VerifyFirmwareImage(std::size_t minimumSize, std::string_view signature,
                           const std::string& passedText) const;

  // Runs `write`, or in a dry run ten steps of one second that each add up to 20 to the progress
  // and succeed without touching the camera.
  bool WriteOrDryRun(const std::function<bool()>& write);

  // Keeps `info` as the image record and answers a copy; the second form changes only its version.
  ImageInfo KeepImageInfo(const ImageInfo& info) const;
  ImageInfo KeepImageVersion(std::string version) const;
  using ImageVersionReader = std::optional<std::string> (*)(std::span<const unsigned char> image,
                                                            const TaskLog& log);
  // The image record with the version `read` finds in the image (it logs why it finds none).
  // When the image or its version cannot be read, the version stays empty and a warning says so.
  ImageInfo KeepImageInfoRead(ImageVersionReader read) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zentrova::fwupdate::backend
