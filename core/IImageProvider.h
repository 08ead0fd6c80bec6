#pragma once
// Where a task's firmware image comes from.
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
};

}  // namespace zentrova::fwupdate
