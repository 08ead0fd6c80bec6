#pragma once
// An image provider over bytes in memory, with a shared state through which a test steers it
// (open and copy failures, what its source vouches for) and watches it (open, closed,
// destroyed) after a task took it over.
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
    // Set before the provider is handed on: the image as Open finds it (held from Open to
    // Close, as a file read once), why a failed Open failed, what the source says of the bytes
    // it is asked to vouch for, and who is told "Open", "Close" and "destroyed".
    std::string file;
    std::string openError;
    bool vouches = true;
    std::string vouchNote;
    std::string vouchedFor;  // the bytes of the last VouchFor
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
  std::vector<unsigned char> GetContents() const override { return held_; }
  bool GetContents(std::vector<unsigned char>& bytes) const override;
  // Nothing to read a version from, and nowhere to write.
  std::string GetImageVersion(std::vector<unsigned char>) const override { return {}; }
  bool WriteTo(std::string) const override { return false; }
  std::string GetOpenError() const override { return state_->open ? "" : state_->openError; }
  bool VouchFor(const std::vector<unsigned char>& bytes, std::string& note) const override;

 private:
  void Tell(const std::string& event) const;

  std::string name_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::vector<unsigned char> held_;
};

// A provider of `bytes` whose copy into a caller's buffer fails when `copyFails` is set.
std::unique_ptr<MemoryImageProvider> MemoryImage(std::vector<unsigned char> bytes,
                                                 bool copyFails = false);

}  // namespace zentrova::testing
