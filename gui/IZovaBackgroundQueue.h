#pragma once
// Work off the GUI thread (the window's progress reads); the Qt layer uses QThreadPool.
#include <functional>

namespace zentrova::fwupdate::gui {

class IZovaBackgroundQueue {
 public:
  virtual ~IZovaBackgroundQueue() = default;
  // Runs `work` soon on some thread other than the GUI thread.
  virtual void Run(std::function<void()> work) = 0;
};

}  // namespace zentrova::fwupdate::gui
