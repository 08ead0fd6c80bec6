#pragma once
// A throw-away bundle directory that the main bundle points at for the lifetime of the object.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/Bundle.h"

namespace zentrova::testing {

class TempBundle {
 public:
  TempBundle() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zova-core-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    directory_ = pattern;
    platform::Bundle::SetMainForTesting(&directory_);
  }
  ~TempBundle() {
    platform::Bundle::SetMainForTesting(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(directory_, ec);
  }
  TempBundle(const TempBundle&) = delete;
  TempBundle& operator=(const TempBundle&) = delete;

  const std::string& Directory() const { return directory_; }

  std::string Write(const std::string& fileName, const std::string& contents) const {
    const std::string path = directory_ + "/" + fileName;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    return path;
  }

  // An English string table: an XML property list whose root maps keys to texts.
  void WriteStrings(const std::vector<std::pair<std::string, std::string>>& entries) const {
    std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\"><dict>\n";
    for (const auto& [key, text] : entries) {
      plist += "<key>" + key + "</key><string>" + text + "</string>\n";
    }
    plist += "</dict></plist>\n";
    Write("en.lproj/Localizable.strings", plist);
  }

 private:
  std::string directory_;
};

}  // namespace zentrova::testing
