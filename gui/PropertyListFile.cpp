/*
 * Flattens a property list into string maps of one or two levels. Both readers let LoadDictionary
 * refuse a root that is not a dictionary, then copy members out of the parallel key and value
 * lists. An empty map therefore means a readable dictionary without usable members, while nullopt
 * means there was no dictionary to read.
 */
#include "gui/PropertyListFile.h"

#include "platform/PlistReader.h"
#include "platform/PlistValue.h"

namespace zentrova::fwupdate::gui {

namespace {

using platform::PlistValue;

// The root dictionary of the file, read through the bounded reader (regular files only, size
// and nesting checked before libplist sees them).
std::optional<PlistValue> LoadDictionary(const std::string& path) {
  std::optional<PlistValue> root = platform::PlistReader::ReadFile(path);
  if (!root || root->type() != PlistValue::Type::Dictionary) return std::nullopt;
  return root;
}

StringDictionary StringMembers(const PlistValue& dict) {
  StringDictionary members;
  const std::vector<std::string>& keys = dict.Keys();
  const std::vector<PlistValue>& values = dict.Items();
  // Index i pairs a key with its value, and the shorter list sets the end. Should a key occur
  // twice, emplace keeps the first.
  for (std::size_t i = 0; i < keys.size() && i < values.size(); ++i) {
    if (const std::string* text = values[i].AsString()) members.emplace(keys[i], *text);
  }
  return members;
}

}  // namespace

std::optional<StringDictionary> ReadStringDictionary(const std::string& path) {
  std::optional<PlistValue> root = LoadDictionary(path);
  if (!root) return std::nullopt;
  return StringMembers(*root);
}

std::optional<DictionaryOfDictionaries> ReadDictionaryOfDictionaries(const std::string& path) {
  std::optional<PlistValue> root = LoadDictionary(path);
  if (!root) return std::nullopt;
  DictionaryOfDictionaries members;
  const std::vector<std::string>& keys = root->Keys();
  const std::vector<PlistValue>& values = root->Items();
  for (std::size_t i = 0; i < keys.size() && i < values.size(); ++i) {
    // A nested dictionary without strings still gets an entry, holding an empty map.
    if (values[i].type() == PlistValue::Type::Dictionary) {
      members.emplace(keys[i], StringMembers(values[i]));
    }
  }
  return members;
}

}  // namespace zentrova::fwupdate::gui
