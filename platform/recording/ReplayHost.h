#pragma once
// A USB host without devices that answers the program from a recording, request by request,
// in the recorded order, and gives its arrivals and removals where they were recorded.
//
// Status polls may come more or fewer times than recorded: a read that repeats the last one
// answered gets that answer again, and a recorded run of such repeats is left behind as soon as
// the program asks the request after it. Any other difference ends the replay: from then on
// every request fails, and Divergence() names the event, what was recorded and what was asked.
#include <memory>
#include <string>

#include "platform/UsbHost.h"
#include "platform/recording/Recording.h"

namespace zentrova::platform::recording {

class ReplayHost : public IUsbHost {
 public:
  // Reads FILE; nullptr and one line in `error` when it is not a recording to replay.
  static std::shared_ptr<ReplayHost> Load(const std::string& path, std::string& error);
  // `name` is what the lines call the recording.
  ReplayHost(Recording recording, std::string name);
  ~ReplayHost() override;
  ReplayHost(const ReplayHost&) = delete;
  ReplayHost& operator=(const ReplayHost&) = delete;

  // Empty while the program asked only what the recording holds; otherwise the one line that
  // says where it did not ("Replay of NAME diverged at event N: recorded ...; asked ...").
  std::string Divergence() const;
  // Ends the replay: the Divergence() line, or one that names the first request the program
  // never asked when it ended before the recording did. Empty when the run asked it all.
  std::string Finish();

  std::vector<UsbDeviceInfo> Enumerate() override;
  std::unique_ptr<IUsbDevice> Open(const UsbDeviceInfo& device, std::uint32_t& error) override;
  std::vector<std::uint8_t> ReadDescriptors(const UsbDeviceInfo& device) override;
  std::unique_ptr<IUsbWatch> Watch(std::function<void(const UsbEvent&)> callback) override;
  std::vector<PowerSource> PowerSources() override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zentrova::platform::recording
