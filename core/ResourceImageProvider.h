#pragma once
// The image provider for firmware images that ship as resources NAME.bin of the main bundle.
#include <cstddef>
#include <string>
#include <vector>

#include "core/IImageProvider.h"
#include "base/Noncopyable.h"

namespace zentrova::fwupdate {

class ResourceImageProvider : public IImageProvider, private util::noncopyable {
 public:
  explicit ResourceImageProvider(const std::string& name);

  // Reads the whole resource (again, when already open); false when it is missing or empty.
  bool Open() override;
  void Close() override;
  bool IsOpen() override;
  std::string GetSourceType() const override;
  std::string GetSourceName() const override;
  std::vector<unsigned char> GetContents() const override;
  // Not open: true with `bytes` unchanged.
  bool GetContents(std::vector<unsigned char>& bytes) const override;
  // The version summary of an image package: "tablehub1.2>video2.0.15>...". Independent of the
  // provider's own image.
  std::string GetImageVersion(std::vector<unsigned char> bytes) const override;
  bool WriteTo(std::string path) const override;

 private:
  std::string name_;
  std::string path_;
  std::vector<unsigned char> data_;
  std::size_t size_ = 0;
};

}  // namespace zentrova::fwupdate
