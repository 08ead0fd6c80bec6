/*
 * Stands in for an image where a test cares about its lifetime and not its contents: it always
 * counts as open, holds no bytes and refuses to be written out.
 */
#pragma once
// An image provider that only tells the journal when it is destroyed.
#include <memory>
#include <string>
#include <vector>

#include "core/IImageProvider.h"
#include "tests/controller/Journal.h"

namespace zentrova::fwupdate::testing {

class FakeImageProvider : public IImageProvider {
 public:
  FakeImageProvider(std::string name, std::shared_ptr<Journal> journal)
      : name_(std::move(name)), journal_(std::move(journal)) {}
  // Holding the journal by shared pointer keeps this call valid even when the image outlives the
  // test's own reference. An image named "a" adds "a.destroyed".
  ~FakeImageProvider() override { journal_->Add(name_ + ".destroyed"); }

  bool Open() override { return true; }
  void Close() override {}
  bool IsOpen() override { return true; }
  std::string GetSourceType() const override { return "fake"; }
  std::string GetSourceName() const override { return name_; }
  std::vector<unsigned char> GetContents() const override { return {}; }
  bool GetContents(std::vector<unsigned char>& bytes) const override {
    bytes.clear();
    return true;
  }
  std::string GetImageVersion(std::vector<unsigned char>) const override { return {}; }
  bool WriteTo(std::string) const override { return false; }

 private:
  std::string name_;
  std::shared_ptr<Journal> journal_;
};

}  // namespace zentrova::fwupdate::testing
