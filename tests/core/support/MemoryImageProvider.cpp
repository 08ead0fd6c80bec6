/*
 * Serves an image from memory while a shared state object scripts its answers and records what was
 * done to it. Open copies the state's file into a private buffer, GetContents reads that buffer,
 * and Close empties it.
 */
#include "tests/core/support/MemoryImageProvider.h"

namespace zentrova::testing {

MemoryImageProvider::MemoryImageProvider(std::vector<unsigned char> bytes, std::string name)
    : name_(std::move(name)) {
  state_->file.assign(bytes.begin(), bytes.end());
}

MemoryImageProvider::MemoryImageProvider(const std::string& text)
    : MemoryImageProvider(std::vector<unsigned char>(text.begin(), text.end())) {}

MemoryImageProvider::~MemoryImageProvider() {
  // Set before the event goes out, so a handler for "destroyed" already sees the flag.
  state_->destroyed = true;
  Tell("destroyed");
}

bool MemoryImageProvider::Open() {
  // The event precedes the reads below, so a handler can still change openSucceeds or the file for
  // this very call.
  Tell("Open");
  state_->open = state_->openSucceeds.load();
  if (state_->open) held_.assign(state_->file.begin(), state_->file.end());
  return state_->open;
}

void MemoryImageProvider::Close() {
  Tell("Close");
  state_->open = false;
  held_.clear();
}

bool MemoryImageProvider::GetContents(std::vector<unsigned char>& bytes) const {
  if (state_->copyFails) {
    bytes.clear();
    return false;
  }
  // Like a file provider: nothing is held before Open.
  if (state_->open) bytes = held_;
  // While closed this still reports success, and the caller's buffer keeps what it had.
  return true;
}

bool MemoryImageProvider::VouchFor(const std::vector<unsigned char>& bytes,
                                   std::string& note) const {
  state_->vouchedFor.assign(bytes.begin(), bytes.end());
  note = state_->vouchNote;
  return state_->vouches;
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
