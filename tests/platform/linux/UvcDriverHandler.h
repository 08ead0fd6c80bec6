#pragma once
// Plays the uvcvideo driver behind a umockdev /dev/video node: each UVCIOC_CTRL_QUERY is
// checked as the driver checks it (known extension unit and selector, the control's length
// and GET_INFO flags) and becomes the class request the driver sends the camera, answered by
// the virtual camera model. A STALL is followed, as the driver follows it, by a read of the
// camera's request error code, which comes back as the errno of the kernel generation played.
#include <umockdev.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/virtual/VirtualCamera.h"
#include "tests/platform/linux/KernelGeneration.h"

namespace zentrova::platform::linuxhost::testing {

class UvcDriverHandler {
 public:
  struct Query {
    std::uint8_t unit;
    std::uint8_t selector;
    std::uint8_t query;
    std::uint16_t size;
  };

  // What uvcvideo learns from the configuration descriptor when it binds: the VideoControl
  // interface and the controls each extension unit declares in its bmControls.
  struct ExtensionUnit {
    std::uint8_t id = 0;
    std::vector<std::uint8_t> bmControls;
  };
  struct ControlInterface {
    std::uint8_t number = 0;
    std::vector<ExtensionUnit> units;
  };

  UvcDriverHandler(virtualbus::VirtualCamera& camera, KernelGeneration kernel);
  ~UvcDriverHandler();
  UvcDriverHandler(const UvcDriverHandler&) = delete;
  UvcDriverHandler& operator=(const UvcDriverHandler&) = delete;

  UMockdevIoctlBase* Base() const { return base_; }
  // Every later query fails with this errno before the camera sees it; nullopt for none.
  void FailWith(std::optional<int> error);
  // The queries the program sent, in order.
  std::vector<Query> Queries() const;

 private:
  static gboolean OnIoctl(UMockdevIoctlBase* base, UMockdevIoctlClient* client, gpointer self);
  // Returns 0 or the errno the driver would give.
  int Answer(const Query& query, std::uint8_t* data);
  int Request(std::uint8_t bRequest, std::uint8_t unit, std::uint8_t selector, std::uint16_t size,
              std::uint8_t* data);
  // The errno for a refused request, after asking the camera why it refused.
  int StallErrno();

  virtualbus::VirtualCamera& camera_;
  const KernelGeneration kernel_;
  const ControlInterface controlInterface_;
  UMockdevIoctlBase* base_;
  mutable std::mutex mutex_;  // umockdev calls the handler on its own thread
  std::optional<int> failure_;
  std::vector<Query> queries_;
};

}  // namespace zentrova::platform::linuxhost::testing
