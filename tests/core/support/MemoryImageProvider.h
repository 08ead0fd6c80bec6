#pragma once
// An image provider over bytes in memory, with a shared state through which a test steers it
// (open and copy failures) and watches it (open, closed, destroyed) after a task took it over.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/IImageProvider.h"

namespace zentrova::testing {

class MemoryImageProvider : public fwupdate::IImageProvider {
 public:
  struct State {
    std::atomic<bool> openSucceeds{true};
    std::atomic<bool> copyFails{false};  // GetContents(bytes) fails, with `bytes` emptied
    std::atomic<bool> open{false};
    std::atomic<bool> destroyed{false};
    // Told "Open", "Close" and "destroyed" as they happen; set it before handing the provider on.
    std::function<void(const std::string& event)> onEvent;
  };

  explicit MemoryImageProvider(std::vector<unsigned char> bytes = {}, std::string name = "MEMORY");
  explicit MemoryImageProvider(const std::string& text);
  ~MemoryImageProvider() override;

  // Outlives the provider.
  std::shared_ptr<State> SharedState() const { return state_; }

  bool Open() override;
  void Close() override;
  bool IsOpen() override { return state_->open; }
  std::string GetSourceType() const override { return "memory"; }
  std::string GetSourceName() const override { return name_; }
  std::vector<unsigned char> GetContents() const override { return bytes_; }
  bool GetContents(std::vector<unsigned char>& bytes) const override;
  // Nothing to read a version from, and nowhere to write.
  std::string GetImageVersion(std::vector<unsigned char>) const override { return {}; }
  bool WriteTo(std::string) const override { return false; }

 private:
  void Tell(const std::string& event) const;

  std::vector<unsigned char> bytes_;
  std::string name_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A provider of `bytes` whose copy into a caller's buffer fails when `copyFails` is set.
std::unique_ptr<MemoryImageProvider> MemoryImage(std::vector<unsigned char> bytes,
                                                 bool copyFails = false);

}  // namespace zentrova::testing
