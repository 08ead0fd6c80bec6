#pragma once
// The base of every concrete update task: identity, settings, cached records, locking, the run
// state and the image of a run; concrete tasks supply the protected Do... hooks.
#include <memory>
#include <string>
#include <vector>

#include "core/IUpdateTask.h"

namespace zentrova::fwupdate::backend {

class UpdateTask : public IUpdateTask {
 public:
  UpdateTask(std::string id, std::string name);
  ~UpdateTask() override;
  UpdateTask(const UpdateTask&) = delete;
  UpdateTask& operator=(const UpdateTask&) = delete;

  void SetId(std::string id) const override;
  std::string GetId() const override;
  void SetName(std::string name) const override;
  std::string GetName() const override;
  void SetLogger(util::ILogger* logger) override;
  void SetImageProvider(std::unique_ptr<IImageProvider> provider) override;
  bool SetProperty(TaskPropertyId id, const TaskPropertyValue& value) override;
  ImageInfo GetImageInfo() const override;
  ImageInfo GetImageInfo(std::string key) const override;
  DeviceInfo GetDeviceInfo(bool unused) const override;
  DeviceInfo RefreshDeviceInfo() override;
  VersionComparator GetVersionComparator() const override;
  int GetErrorCode() const override;
  bool PerformUpdate() override;
  bool CanPerformUpdate() override;
  int GetUpdateProgress() const override;
  int GetTotalUpdateProgress() const override;
  bool GetUpdateResult(bool& ok) const override;
  void Reset() override;
  bool IsDeviceInteresting(unsigned short vendorId, unsigned short productId) const override;
  void RevertToDefaultMode() override;
  bool PrepareDevice() const override;
  bool DetectIsMiravolt(bool& isMiravolt) override;
  bool SetMiravoltInfo(bool isMiravolt) override;
  bool ReadBleDeviceName(std::string& name) override;
  bool WriteBleDeviceName(std::string name) override;
  // Refused while the task runs.
  bool CanUseImage() override;

 protected:
  virtual bool DoSetProperty(TaskPropertyId id, const TaskPropertyValue& value);
  virtual bool DoVerifyImage() const = 0;
  virtual ImageInfo DoGetImageInfo() const = 0;
  virtual ImageInfo DoGetImageInfo(std::string key) const = 0;
  virtual bool DoOpenDevice() const = 0;
  virtual DeviceInfo DoGetDeviceInfo(bool unused) const = 0;
  virtual void DoCloseDevice() const = 0;
  virtual bool DoDetectMultipleDevices() const = 0;
  virtual bool DoPerformUpdate() = 0;
  virtual int DoGetUpdateProgress() const = 0;
  virtual int DoGetErrorCode() const = 0;
  virtual bool DoGetUpdateResult(bool& ok) const = 0;
  virtual bool DoTellIfDeviceIsInteresting(unsigned short vendorId,
                                           unsigned short productId) const = 0;
  // Called by Reset after closing the device: forget which device was chosen, so that the next
  // open chooses afresh. Does nothing by default.
  virtual void DoForgetDevice();
  virtual bool DoTaskCanPerformUpdate();
  virtual void DoRevertToDefaultMode();
  virtual bool DoPrepareDevice() const;
  virtual bool DoDetectIsMiravolt(bool& isMiravolt);
  virtual bool DoSetMiravoltInfo(bool isMiravolt);
  virtual bool DoReadBleDeviceName(std::string& name);
  virtual bool DoWriteBleDeviceName(std::string name);

  void LogMessage(const std::string& message, util::LogLevel level) const;
  bool DryRunModeEnabled() const;
  bool StressModeEnabled() const;
  bool PowerCycleMiracastEnabled() const;
  void UndoPowerCycleMiracast();
  std::string GetBundlePath() const;
  IImageProvider* GetImageProvider() const;
  // The image bytes of this run, as read once from the provider: what DoVerifyImage checks and
  // what the update sends. Filled when the provider is opened and again, from the open provider,
  // at the start of PerformUpdate; valid inside the hooks the base calls under its image lock
  // (DoVerifyImage, DoGetImageInfo(), DoPerformUpdate).
  const std::vector<unsigned char>& CheckedImage() const;
  // Whether CheckedImage holds the provider's bytes: false without an open image or when
  // copying it failed (an empty image that was copied is there).
  bool HasCheckedImage() const;
  // From DoVerifyImage: the error code a start refused for this image carries, when the task
  // has one of its own for it (123, IDS_ERROR_IMAGE_READ_FAIL, otherwise).
  void SetImageRefusalCode(int code) const;

 private:
  // Under the image lock: opens the provider and takes its bytes as the run's image; logs why an
  // image that is there could not be read.
  bool OpenImage(IImageProvider& provider) const;
  // Under the image lock, before any device work: takes the open provider's bytes again and
  // lets the source vouch for them and DoVerifyImage check them; false, logged, when either
  // refuses.
  bool CheckImageForRun(IImageProvider& provider);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Maps the progress of one step onto the task's 0..100 progress value.
struct ActionProgress {
  int* target;
  int span;
  int offset;
  // Throws std::logic_error("Numerator and denominator must be positive") for done < 0 or total
  // < 1.
  void Update(int done, int total) const;
};

}  // namespace zentrova::fwupdate::backend
