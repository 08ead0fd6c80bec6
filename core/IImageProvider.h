#pragma once
// Where a task's firmware image comes from.
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace zentrova::fwupdate {

class IImageProvider {
 public:
  virtual ~IImageProvider() = default;
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() = 0;
  virtual std::string GetSourceType() const = 0;
  virtual std::string GetSourceName() const = 0;
  virtual std::vector<unsigned char> GetContents() const = 0;
  virtual bool GetContents(std::vector<unsigned char>& bytes) const = 0;
  virtual std::string GetImageVersion(std::vector<unsigned char> bytes) const = 0;
  virtual bool WriteTo(std::string path) const = 0;

  // The open image's bytes, shared and read-only: what a task checks and sends is this one
  // buffer, not a copy of its own. Empty when not open; null when the bytes cannot be had. A
  // provider that keeps no shared buffer copies its contents here once.
  virtual std::shared_ptr<const std::vector<unsigned char>> SharedContents() const {
    try {
      auto bytes = std::make_shared<std::vector<unsigned char>>();
      if (!GetContents(*bytes)) return nullptr;
      return bytes;
    } catch (const std::exception&) {
      return nullptr;
    }
  }

  // Why the last Open failed although the image is there (unreadable, not a regular file, too
  // large), as a sentence that names it; empty after a successful Open or when there is no
  // image at all.
  virtual std::string GetOpenError() const { return {}; }
  // Whether the image's source vouches for `bytes` (a bundle's manifest lists their size and
  // digest). False with the refusal in `note`; true with `note` empty, or saying why the bytes
  // are taken without being vouched for.
  virtual bool VouchFor(const std::vector<unsigned char>& bytes, std::string& note) const {
    (void)bytes;
    note.clear();
    return true;
  }
};

}  // namespace zentrova::fwupdate
