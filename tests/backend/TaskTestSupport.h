#pragma once
// What the camera task tests share: a logger that keeps every line, an image provider over
// bytes in memory, and a virtual camera on a bus that records every request the tasks send,
// with time on a manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "core/IImageProvider.h"
#include "core/ILogger.h"
#include "core/IUpdateTask.h"
#include "platform/UsbConstants.h"
#include "platform/UsbHost.h"
#include "platform/virtual/VirtualBus.h"
#include "platform/virtual/VirtualCamera.h"

namespace zentrova::fwupdate::backend::testing {

using util::LogLevel;

struct LogLine {
  LogLevel level;
  std::string text;
  friend bool operator==(const LogLine&, const LogLine&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const LogLine& line) {
  return out << static_cast<int>(line.level) << ":" << line.text;
}

class CapturingLogger : public util::ILogger {
 public:
  void AddLogProvider(std::shared_ptr<util::ILogProvider>) override {}
  void RemoveLogProvider(std::shared_ptr<util::ILogProvider>) override {}
  void SetMaximumDetail(LogLevel) override {}
  void Log(LogLevel level, std::string message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back({level, std::move(message)});
  }

  std::vector<LogLine> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  std::size_t Count(LogLevel level, const std::string& text) const {
    const auto lines = Lines();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), LogLine{level, text}));
  }
  bool Has(LogLevel level, const std::string& text) const { return Count(level, text) > 0; }
  // The lines at `level`, in order.
  std::vector<std::string> At(LogLevel level) const {
    std::vector<std::string> texts;
    for (const LogLine& line : Lines()) {
      if (line.level == level) texts.push_back(line.text);
    }
    return texts;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

// An image held in memory. `copyFails` makes GetContents(bytes) report a failure.
class MemoryImageProvider : public IImageProvider {
 public:
  explicit MemoryImageProvider(std::vector<unsigned char> bytes, bool copyFails = false)
      : bytes_(std::move(bytes)), copyFails_(copyFails) {}
  explicit MemoryImageProvider(const std::string& text)
      : MemoryImageProvider(std::vector<unsigned char>(text.begin(), text.end())) {}

  bool Open() override {
    open_ = true;
    return true;
  }
  void Close() override { open_ = false; }
  bool IsOpen() override { return open_; }
  std::string GetSourceType() const override { return "memory"; }
  std::string GetSourceName() const override { return "MEMORY"; }
  std::vector<unsigned char> GetContents() const override { return bytes_; }
  bool GetContents(std::vector<unsigned char>& bytes) const override {
    if (copyFails_) {
      bytes.clear();
      return false;
    }
    bytes = bytes_;
    return true;
  }
  std::string GetImageVersion(std::vector<unsigned char>) const override { return {}; }
  bool WriteTo(std::string) const override { return false; }

 private:
  std::vector<unsigned char> bytes_;
  bool copyFails_;
  bool open_ = false;
};

// One control request as the camera received it.
struct ControlRecord {
  platform::ControlSetup setup;
  std::vector<std::uint8_t> data;  // the payload written, or the reply read
  std::uint32_t result = 0;
  int sample = 0;  // what the observer's sampler returned just before the request
};

// UVC class requests to the VideoControl interface.
namespace uvcrequest = platform::usb::uvc;

// A GET_CUR of one extension-unit control.
inline std::function<bool(const platform::ControlSetup&)> GetCurOf(std::uint8_t unit, std::uint8_t selector) {
  return [unit, selector](const platform::ControlSetup& s) {
    return s.bRequest == uvcrequest::kGetCur && (s.wIndex >> 8) == unit && (s.wValue >> 8) == selector;
  };
}

// A SET_CUR of one extension-unit control.
inline std::function<bool(const platform::ControlSetup&)> SetCurOf(std::uint8_t unit, std::uint8_t selector) {
  return [unit, selector](const platform::ControlSetup& s) {
    return s.bRequest == uvcrequest::kSetCur && (s.wIndex >> 8) == unit && (s.wValue >> 8) == selector;
  };
}

// Only the `n`th request (from 1) that `match` accepts.
inline std::function<bool(const platform::ControlSetup&)> Nth(
    std::function<bool(const platform::ControlSetup&)> match, int n) {
  return [match = std::move(match), n, seen = std::make_shared<int>(0)](const platform::ControlSetup& s) {
    return match(s) && ++*seen == n;
  };
}

// Passes everything to the virtual bus and records each control request on the way.
class ObservingHost : public platform::IUsbHost {
 public:
  explicit ObservingHost(std::shared_ptr<platform::IUsbHost> inner) : inner_(std::move(inner)) {}

  std::vector<platform::UsbDeviceInfo> Enumerate() override { return inner_->Enumerate(); }
  std::unique_ptr<platform::IUsbDevice> Open(const platform::UsbDeviceInfo& device,
                                             std::uint32_t& error) override {
    auto opened = inner_->Open(device, error);
    if (!opened) return nullptr;
    return std::make_unique<Device>(std::move(opened), *this);
  }
  std::vector<std::uint8_t> ReadDescriptors(const platform::UsbDeviceInfo& device) override {
    return inner_->ReadDescriptors(device);
  }
  std::unique_ptr<platform::IUsbWatch> Watch(
      std::function<void(const platform::UsbEvent&)> callback) override {
    return inner_->Watch(std::move(callback));
  }
  std::vector<platform::PowerSource> PowerSources() override { return inner_->PowerSources(); }

  // Called before every control request; its value is stored in the request's record.
  void SetSampler(std::function<int()> sampler) {
    std::lock_guard<std::mutex> lock(mutex_);
    sampler_ = std::move(sampler);
  }
  std::vector<ControlRecord> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  // Makes the next `count` requests that `match` fail with `code` before they reach the camera
  // (for faults the scenario cannot express: one failed read among good ones).
  void FailNext(std::function<bool(const platform::ControlSetup&)> match, int count,
                std::uint32_t code = platform::usbresult::kPipeStalled) {
    std::lock_guard<std::mutex> lock(mutex_);
    failMatch_ = std::move(match);
    failCount_ = count;
    failCode_ = code;
  }
  void ClearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
  }
  // The extension-unit requests of one kind to one unit and selector, in order.
  std::vector<ControlRecord> Xu(std::uint8_t request, std::uint8_t unit, std::uint8_t selector) const {
    std::vector<ControlRecord> found;
    for (const ControlRecord& record : Requests()) {
      const auto& s = record.setup;
      if ((s.bmRequestType & 0x60) == 0x20 && s.bRequest == request && (s.wIndex >> 8) == unit &&
          (s.wValue >> 8) == selector) {
        found.push_back(record);
      }
    }
    return found;
  }

 private:
  class Device : public platform::IUsbDevice {
   public:
    Device(std::unique_ptr<platform::IUsbDevice> inner, ObservingHost& host)
        : inner_(std::move(inner)), host_(host) {}
    std::uint32_t OpenInterface(std::uint8_t interfaceClass, std::uint8_t interfaceSubClass,
                                std::uint8_t& interfaceNumber) override {
      return inner_->OpenInterface(interfaceClass, interfaceSubClass, interfaceNumber);
    }
    std::uint32_t ControlRequest(const platform::ControlSetup& setup, std::uint8_t* data,
                                 std::uint16_t& transferred) override {
      ControlRecord record;
      record.setup = setup;
      {
        std::function<int()> sampler;
        {
          std::lock_guard<std::mutex> lock(host_.mutex_);
          sampler = host_.sampler_;
        }
        if (sampler) record.sample = sampler();
      }
      const bool toHost = (setup.bmRequestType & 0x80) != 0;
      if (!toHost && data != nullptr) record.data.assign(data, data + setup.wLength);
      if (host_.TakeFailure(setup, record.result)) {
        transferred = 0;
      } else {
        record.result = inner_->ControlRequest(setup, data, transferred);
      }
      if (toHost && data != nullptr) record.data.assign(data, data + transferred);
      std::lock_guard<std::mutex> lock(host_.mutex_);
      host_.requests_.push_back(std::move(record));
      return host_.requests_.back().result;
    }

   private:
    std::unique_ptr<platform::IUsbDevice> inner_;
    ObservingHost& host_;
  };

  bool TakeFailure(const platform::ControlSetup& setup, std::uint32_t& code) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failCount_ <= 0 || !failMatch_ || !failMatch_(setup)) return false;
    --failCount_;
    code = failCode_;
    return true;
  }

  std::shared_ptr<platform::IUsbHost> inner_;
  mutable std::mutex mutex_;
  std::function<int()> sampler_;
  std::function<bool(const platform::ControlSetup&)> failMatch_;
  int failCount_ = 0;
  std::uint32_t failCode_ = 0;
  std::vector<ControlRecord> requests_;
};

// A virtual camera (or none) on a recording bus, a manual clock and a capturing logger.
class CameraTest : public ::testing::Test {
 protected:
  ~CameraTest() override { platform::SetHost(nullptr); }

  // A camera entry of the scenario format with older firmware than the test images.
  static nlohmann::json CameraEntry(nlohmann::json overrides = nlohmann::json::object()) {
    nlohmann::json entry = {
        {"id", "cam"},        {"kind", "camera"}, {"productName", "Corso Camera"},
        {"video", "2.2.100"}, {"ble", "3.7"},     {"eeprom", {{"version", "1.4"}, {"brand", "zentrova"}}}};
    entry.update(overrides);
    return entry;
  }

  // A bus with these devices (time scale 0) as the process's USB host. The bus has no file, so
  // nothing is written back; tests read the camera's state from its model.
  void LoadBus(const nlohmann::json& devices) {
    std::string error;
    bus = platform::virtualbus::VirtualBus::FromText(
        nlohmann::json{{"timeScale", 0}, {"devices", devices}}.dump(), error);
    ASSERT_TRUE(bus) << error;
    host = std::make_shared<ObservingHost>(bus);
    platform::SetHost(host);
  }
  void LoadCamera(nlohmann::json overrides = nlohmann::json::object()) {
    LoadBus(nlohmann::json::array({CameraEntry(std::move(overrides))}));
  }

  // Prepares a task the way the controller does: a logger and an image.
  template <typename Task>
  std::unique_ptr<Task> MakeTask(std::unique_ptr<IImageProvider> image) {
    auto task = std::make_unique<Task>();
    task->SetLogger(&log);
    if (image) task->SetImageProvider(std::move(image));
    return task;
  }

  // Samples the task's progress before every control request.
  void SampleProgressOf(const IUpdateTask& task) {
    host->SetSampler([&task] { return task.GetUpdateProgress(); });
  }

  std::chrono::milliseconds Slept() const { return clock->Slept(); }

  std::shared_ptr<util::ManualClock> clock = std::make_shared<util::ManualClock>();
  util::ScopedClock scopedClock{clock};
  CapturingLogger log;
  std::shared_ptr<platform::virtualbus::VirtualBus> bus;
  std::shared_ptr<ObservingHost> host;
};

// The stalled-request code as Result::ToString appends it to a message.
inline const std::string kStalled = " (Error: 0xE000404F)";

// The two firmware tasks drive the same download channel of the AIT_CUSTOM unit.
class AitTaskTest : public CameraTest {
 protected:
  // Runs the update as the controller's worker does and answers the task's outcome.
  bool Update(IUpdateTask& task) {
    EXPECT_TRUE(task.PerformUpdate());
    bool ok = false;
    EXPECT_TRUE(task.GetUpdateResult(ok));
    EXPECT_EQ(task.GetUpdateProgress(), 100);
    return ok;
  }

  std::vector<ControlRecord> FirmwareWrites() const {
    return host->Xu(uvcrequest::kSetCur, platform::virtualbus::cameraid::kAitCustomUnit, 3);
  }
  std::vector<ControlRecord> Commands() const {
    return host->Xu(uvcrequest::kSetCur, platform::virtualbus::cameraid::kAitCustomUnit, 4);
  }
  // Every status read starts with a GET_LEN, whichever stage of it fails.
  std::vector<ControlRecord> StatusReads() const {
    return host->Xu(uvcrequest::kGetLen, platform::virtualbus::cameraid::kAitCustomUnit, 5);
  }
};

}  // namespace zentrova::fwupdate::backend::testing
