#pragma once
// Reads the window's property-list resources (XML or binary) into plain maps.
#include <map>
#include <optional>
#include <string>

namespace zentrova::fwupdate::gui {

using StringDictionary = std::map<std::string, std::string>;
using DictionaryOfDictionaries = std::map<std::string, StringDictionary>;

// The string members of the root dictionary; nothing when the file is missing, unreadable or
// its root is not a dictionary. Members of other types are left out.
std::optional<StringDictionary> ReadStringDictionary(const std::string& path);
// The dictionary members of the root dictionary, each with its string members; the same rules.
std::optional<DictionaryOfDictionaries> ReadDictionaryOfDictionaries(const std::string& path);

}  // namespace zentrova::fwupdate::gui
