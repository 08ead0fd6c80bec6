#pragma once
// The application bundle: a directory with Info.plist, resources stored as NAME.TYPE and one
// string table per language.
#include <optional>
#include <string>

#include "platform/PlistValue.h"

namespace zentrova::platform {

class Bundle {
 public:
  explicit Bundle(std::string directory);

  // $ZOVA_BUNDLE_DIR, else <exe dir>/../share/zova-fwupdate, else the build tree's resources/.
  // A $ZOVA_BUNDLE_DIR that is set is used even when it is unusable; MainError() says why.
  static const Bundle& Main();
  // Why the $ZOVA_BUNDLE_DIR that Main() uses is no usable bundle (one line naming it); nothing
  // when it is usable or not set. The program's entry stops on it before reading the bundle.
  static std::optional<std::string> MainError();
  // The directory whose ../share/zova-fwupdate Main() looks at instead of the executable's own:
  // for a program that the zova-fwupdate command starts from elsewhere. Before the first Main().
  static void SetProgramDirectory(std::string directory);
  // Points Main() at another directory (tests); nullptr: the next Main() searches again.
  static void SetMainForTesting(const std::string* directory);

  const std::string& Directory() const { return directory_; }
  // Why this directory is no usable bundle: missing, no directory, or no readable Info.plist
  // dictionary; nothing when it is usable.
  std::optional<std::string> Problem() const;
  // A string value of Info.plist; nothing when the key, the file or its format is missing.
  std::optional<std::string> InfoString(const std::string& key) const;
  // The full path of NAME.TYPE when that file exists.
  std::optional<std::string> PathForResource(const std::string& name,
                                             const std::string& type) const;
  // The property list NAME.plist (versionMap, Brand, ...); nothing when it is missing or
  // unreadable (not a regular file, over the size or nesting limits, not a property list), with
  // the reason in `whyNot`.
  std::optional<PlistValue> PlistResource(const std::string& name,
                                          std::string* whyNot = nullptr) const;
  // The text of `key` in the user's language, else English, else the key itself.
  std::string LocalizedString(const std::string& key) const;

 private:
  std::string directory_;
};

}  // namespace zentrova::platform
