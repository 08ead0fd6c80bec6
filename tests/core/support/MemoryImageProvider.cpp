#include "tests/core/support/MemoryImageProvider.h"

namespace zentrova::testing {

MemoryImageProvider::MemoryImageProvider(std::vector<unsigned char> bytes, std::string name)
    : bytes_(std::move(bytes)), name_(std::move(name)) {}

MemoryImageProvider::MemoryImageProvider(const std::string& text)
    : MemoryImageProvider(std::vector<unsigned char>(text.begin(), text.end())) {}

MemoryImageProvider::~MemoryImageProvider() {
  state_->destroyed = true;
  Tell("destroyed");
}

bool MemoryImageProvider::Open() {
  Tell("Open");
  state_->open = state_->openSucceeds.load();
  return state_->open;
}

void MemoryImageProvider::Close() {
  Tell("Close");
  state_->open = false;
}

bool MemoryImageProvider::GetContents(std::vector<unsigned char>& bytes) const {
  if (state_->copyFails) {
    bytes.clear();
    return false;
  }
  bytes = bytes_;
  return true;
}

void MemoryImageProvider::Tell(const std::string& event) const {
  if (state_->onEvent) state_->onEvent(event);
}

std::unique_ptr<MemoryImageProvider> MemoryImage(std::vector<unsigned char> bytes, bool copyFails) {
  auto provider = std::make_unique<MemoryImageProvider>(std::move(bytes));
  provider->SharedState()->copyFails = copyFails;
  return provider;
}

}  // namespace zentrova::testing
