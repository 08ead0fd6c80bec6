#pragma once
// The image provider for firmware images that ship as resources NAME.bin of the main bundle,
// vouched for by the bundle's SHA256SUMS when it has one.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/Noncopyable.h"
#include "core/IImageProvider.h"
#include "core/ImageManifest.h"

namespace zentrova::fwupdate {

class ResourceImageProvider : public IImageProvider, private util::noncopyable {
 public:
  // Well above any real image; a larger file is no image of ours.
  static constexpr std::size_t kMaxImageBytes = 64u << 20;

  explicit ResourceImageProvider(const std::string& name);

  // Whether the main bundle carries a SHA256SUMS (readable or not).
  static bool BundleHasManifest();

  // Reads the whole resource (again, when already open) and the bundle's SHA256SUMS; false when
  // the resource is missing, empty or no readable regular file of at most kMaxImageBytes. Only
  // a resource that is simply not there (and not listed in SHA256SUMS) leaves GetOpenError
  // empty.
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
  // The bytes read by Open, without a copy.
  std::shared_ptr<const std::vector<unsigned char>> SharedContents() const override;
  std::string GetOpenError() const override;
  // Refuses bytes whose size or digest differ from what SHA256SUMS lists for NAME.bin, an image
  // SHA256SUMS does not list, and every image when SHA256SUMS is there but unreadable or
  // malformed.
  bool VouchFor(const std::vector<unsigned char>& bytes, std::string& note) const override;

 private:
  enum class Voucher { NoManifest, Listed, NotListed, Unusable };

  std::string FileName() const;
  void ReadManifest(const std::string& directory);

  std::string name_;
  std::string path_;
  // The one copy of the image in memory; tasks that took it keep it after Close.
  std::shared_ptr<const std::vector<unsigned char>> data_;
  std::string openError_;
  Voucher voucher_ = Voucher::NoManifest;
  ImageManifest::Entry expected_;
  std::string manifestProblem_;  // for Unusable
};

}  // namespace zentrova::fwupdate
