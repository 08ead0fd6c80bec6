#pragma once
// The application bundle: a directory with Info.plist, resources stored as NAME.TYPE and one
// string table per language.
#include <optional>
#include <string>

namespace zentrova::platform {

class Bundle {
 public:
  explicit Bundle(std::string directory);

  // $ZOVA_BUNDLE_DIR, else <exe dir>/../share/zova-fwupdate, else the build tree's resources/.
  static const Bundle& Main();
  // Points Main() at another directory (tests); nothing returns to the search order.
  static void SetMainForTesting(const std::string* directory);

  const std::string& Directory() const { return directory_; }
  // A string value of Info.plist; nothing when the key, the file or its format is missing.
  std::optional<std::string> InfoString(const std::string& key) const;
  // The full path of NAME.TYPE when that file exists.
  std::optional<std::string> PathForResource(const std::string& name, const std::string& type) const;
  // The text of `key` in the user's language, else English, else the key itself.
  std::string LocalizedString(const std::string& key) const;

 private:
  std::string directory_;
};

}  // namespace zentrova::platform
