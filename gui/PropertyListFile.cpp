#include "gui/PropertyListFile.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <type_traits>

namespace zentrova::fwupdate::gui {

namespace {

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

PlistPtr LoadDictionary(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in || in.bad()) return nullptr;
  if (data.empty() || data.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
  plist_t root = nullptr;
  plist_from_memory(data.data(), static_cast<std::uint32_t>(data.size()), &root);
  PlistPtr owned(root);
  if (!owned || plist_get_node_type(root) != PLIST_DICT) return nullptr;
  return owned;
}

// Calls `visit` with every member of a dictionary node.
void ForEachMember(plist_t dict, const std::function<void(const std::string&, plist_t)>& visit) {
  plist_dict_iter iter = nullptr;
  plist_dict_new_iter(dict, &iter);
  if (iter == nullptr) return;
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(dict, iter, &key, &value);
    if (key == nullptr) break;
    const std::string name(key);
    std::free(key);
    visit(name, value);
  }
  std::free(iter);
}

StringDictionary StringMembers(plist_t dict) {
  StringDictionary members;
  ForEachMember(dict, [&members](const std::string& key, plist_t value) {
    if (plist_get_node_type(value) != PLIST_STRING) return;
    char* text = nullptr;
    plist_get_string_val(value, &text);
    if (text == nullptr) return;
    members.emplace(key, text);
    std::free(text);
  });
  return members;
}

}  // namespace

std::optional<StringDictionary> ReadStringDictionary(const std::string& path) {
  PlistPtr root = LoadDictionary(path);
  if (!root) return std::nullopt;
  return StringMembers(root.get());
}

std::optional<DictionaryOfDictionaries> ReadDictionaryOfDictionaries(const std::string& path) {
  PlistPtr root = LoadDictionary(path);
  if (!root) return std::nullopt;
  DictionaryOfDictionaries members;
  ForEachMember(root.get(), [&members](const std::string& key, plist_t value) {
    if (plist_get_node_type(value) == PLIST_DICT) members.emplace(key, StringMembers(value));
  });
  return members;
}

}  // namespace zentrova::fwupdate::gui
