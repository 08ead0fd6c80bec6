#pragma once
// What the front ends' scripted controllers share: the registration, task switches, image
// providers and start answers a test sets and the calls it reads back, and neutral answers for
// the brand, BLE name and launcher settings.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/ErrorCode.h"
#include "core/IUpdateController.h"

namespace zentrova::fwupdate::testing {

// Set up by a test before the code under test runs and read back after it. Shared with the
// controller, which that code owns and destroys.
struct ControllerScriptBase {
  bool hasLogger = true;
  bool hasPnp = true;
  bool acceptRegistration = true;
  bool canPerform = true;
  bool startAccepted = true;
  int errorCode = util::errorcode::kNone;

  std::vector<std::string> registered;           // ids offered to RegisterTask
  std::map<std::string, std::string> providers;  // task id -> provider name
  std::map<std::string, bool> enabled;
  std::vector<std::string> calls;
  bool destroyed = false;
};

class ScriptedControllerBase : public IUpdateController {
 public:
  explicit ScriptedControllerBase(std::shared_ptr<ControllerScriptBase> script)
      : script_(std::move(script)) {}
  ~ScriptedControllerBase() override { script_->destroyed = true; }
  ScriptedControllerBase(const ScriptedControllerBase&) = delete;
  ScriptedControllerBase& operator=(const ScriptedControllerBase&) = delete;

  bool RegisterTask(std::unique_ptr<IUpdateTask> task) override {
    script_->registered.push_back(task->GetId());
    return script_->acceptRegistration;
  }
  bool SetTaskImageProvider(std::string id, std::unique_ptr<IImageProvider> provider) override {
    script_->providers[id] = provider ? provider->GetSourceName() : "(null)";
    return true;
  }
  bool SetTaskProperty(std::string, TaskPropertyId, const TaskPropertyValue&) override {
    return true;
  }
  bool IsTaskEnabled(std::string id) const override {
    auto it = script_->enabled.find(id);
    return it != script_->enabled.end() && it->second;
  }
  bool SetTaskEnabled(std::string id, bool enabled) override {
    script_->enabled[id] = enabled;
    return true;
  }
  bool StartUpdate() override {
    script_->calls.push_back("StartUpdate");
    return script_->startAccepted;
  }
  bool CanPerformUpdate() override {
    script_->calls.push_back("CanPerformUpdate");
    return script_->canPerform;
  }
  int GetErrorCode() const override { return script_->errorCode; }
  void Reset() override {}
  bool IsDeviceInteresting(const std::string&) const override { return false; }
  void RevertToDefaultMode() override {}
  void SetStartedByLauncher(bool) override {}
  void SetUpdaterRelaunch(bool) override {}
  bool SetMiravoltInfo(bool) override { return false; }
  bool IsMiravolt(bool&) override { return false; }
  std::string GetStoredBleName() override { return {}; }
  bool GetBleDeviceName(std::string&) override { return false; }
  bool SetBleDeviceName(std::string) override { return false; }
  std::string GetTargetVersion(std::string) const override { return {}; }
  void SetTamrelTargetVersion(std::string) override {}
  std::string GetTamrelTargetVersion() override { return {}; }

 private:
  std::shared_ptr<ControllerScriptBase> script_;
};

}  // namespace zentrova::fwupdate::testing
