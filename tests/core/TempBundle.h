#pragma once
// A throw-away bundle directory that the main bundle points at for the lifetime of the object.
#include <string>
#include <utility>
#include <vector>

#include "platform/Bundle.h"
#include "tests/support/TempDir.h"

namespace zentrova::testing {

class TempBundle {
 public:
  TempBundle() { platform::Bundle::SetMainForTesting(&directory_.path()); }
  ~TempBundle() { platform::Bundle::SetMainForTesting(nullptr); }
  TempBundle(const TempBundle&) = delete;
  TempBundle& operator=(const TempBundle&) = delete;

  const std::string& Directory() const { return directory_.path(); }

  std::string Write(const std::string& fileName, const std::string& contents) const {
    directory_.Write(fileName, contents);
    return directory_.Path(fileName);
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
  TempDir directory_{"zova-core"};
};

}  // namespace zentrova::testing
