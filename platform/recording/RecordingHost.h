#pragma once
// A USB host that passes every call on to another host unchanged and writes down each request
// with its answer, the devices it saw, arrivals and removals, and when each happened.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/UsbHost.h"
#include "platform/recording/Recording.h"

namespace zentrova::platform::recording {

// The names a person reads beside a class request: extension units by their GUID, controls by
// unit and selector. The wiring fills it from the device layer's catalogue.
struct ControlNaming {
  struct Unit {
    std::string guid;  // lower-case 8-4-4-4-12 text
    std::string name;
  };
  struct Control {
    std::string unitGuid;
    std::uint8_t selector = 0;
    std::string name;
  };
  std::vector<Unit> units;
  std::vector<Control> controls;
};

struct RecordingOptions {
  std::string path;  // FILE, replaced whole when the recording is saved
  RecordingOrigin origin;
  ControlNaming naming;
  bool maskSerials = false;  // serial numbers written as a stable hash of themselves
  bool keepErrno = false;    // the host's failures leave an errno worth keeping (Linux)
};

// Empty when FILE may be written: missing, or a regular file of this user. Otherwise why not
// (a link, a FIFO, another user's file), naming FILE.
std::string CheckRecordingTarget(const std::string& path);

// "masked-" and the first 16 hex digits of a SHA-256 of the serial: the same serial gives the
// same text in every recording, and the text does not show the serial.
std::string MaskSerial(const std::string& serial);

class RecordingHost : public IUsbHost {
 public:
  RecordingHost(std::shared_ptr<IUsbHost> inner, RecordingOptions options);
  // Saves what was not saved yet.
  ~RecordingHost() override;
  RecordingHost(const RecordingHost&) = delete;
  RecordingHost& operator=(const RecordingHost&) = delete;

  // Replaces FILE with everything recorded so far (atomically, mode 0600); empty when it was
  // written, else why not. May be called again later: each call writes the whole recording.
  std::string Save();
  // What Save would write, as a recording (tests).
  Recording Snapshot() const;

  std::vector<UsbDeviceInfo> Enumerate() override;
  std::unique_ptr<IUsbDevice> Open(const UsbDeviceInfo& device, std::uint32_t& error) override;
  std::vector<std::uint8_t> ReadDescriptors(const UsbDeviceInfo& device) override;
  std::unique_ptr<IUsbWatch> Watch(std::function<void(const UsbEvent&)> callback) override;
  std::vector<PowerSource> PowerSources() override;
  std::string FlushWrites() override;

  struct State;

 private:
  std::shared_ptr<IUsbHost> inner_;
  std::shared_ptr<State> state_;
};

}  // namespace zentrova::platform::recording
