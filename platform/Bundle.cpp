#include "platform/Bundle.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zentrova::platform {

namespace {

namespace fs = std::filesystem;

using StringTable = std::map<std::string, std::string>;

// Owns a parsed property list.
class PlistNode {
 public:
  explicit PlistNode(plist_t node) : node_(node) {}
  ~PlistNode() {
    if (node_ != nullptr) plist_free(node_);
  }
  PlistNode(const PlistNode&) = delete;
  PlistNode& operator=(const PlistNode&) = delete;
  plist_t get() const { return node_; }

 private:
  plist_t node_;
};

std::optional<std::string> ReadFile(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return data;
}

// Reads an XML or binary property list; nothing when the file is missing or not a plist.
std::unique_ptr<PlistNode> LoadPlist(const fs::path& path) {
  std::optional<std::string> data = ReadFile(path);
  // libplist takes a 32-bit length; a larger file is no property list of ours.
  if (!data || data->empty() || data->size() > std::numeric_limits<std::uint32_t>::max()) {
    return nullptr;
  }
  plist_t root = nullptr;
  plist_from_memory(data->data(), static_cast<std::uint32_t>(data->size()), &root);
  if (root == nullptr) return nullptr;
  return std::make_unique<PlistNode>(root);
}

std::optional<std::string> StringValue(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  char* text = nullptr;
  plist_get_string_val(node, &text);
  if (text == nullptr) return std::nullopt;
  std::string value(text);
  std::free(text);
  return value;
}

// The string entries of a dictionary property list; other entries are skipped.
StringTable LoadStringTable(const fs::path& path) {
  StringTable table;
  std::unique_ptr<PlistNode> root = LoadPlist(path);
  if (!root || plist_get_node_type(root->get()) != PLIST_DICT) return table;
  plist_dict_iter iter = nullptr;
  plist_dict_new_iter(root->get(), &iter);
  if (iter == nullptr) return table;
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(root->get(), iter, &key, &value);
    if (key == nullptr) break;
    std::string name(key);
    std::free(key);
    if (std::optional<std::string> text = StringValue(value)) table.emplace(std::move(name), *text);
  }
  std::free(iter);
  return table;
}

// Two lower-case letters from the locale variables, in POSIX order of precedence.
std::optional<std::string> UserLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string language(value, std::min<std::size_t>(2, std::strlen(value)));
    if (language.size() != 2 || !std::isalpha(static_cast<unsigned char>(language[0])) ||
        !std::isalpha(static_cast<unsigned char>(language[1]))) {
      return std::nullopt;
    }
    for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return language;
  }
  return std::nullopt;
}

// One table per bundle directory and language, each read from disk once.
std::shared_ptr<const StringTable> TableFor(const std::string& directory,
                                            const std::string& language) {
  static std::mutex mutex;
  static std::map<std::pair<std::string, std::string>, std::shared_ptr<const StringTable>> tables;
  std::lock_guard<std::mutex> lock(mutex);
  auto& slot = tables[{directory, language}];
  if (!slot) {
    slot = std::make_shared<const StringTable>(
        LoadStringTable(fs::path(directory) / (language + ".lproj") / "Localizable.strings"));
  }
  return slot;
}

std::optional<std::string> ExecutableDirectory() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path().string();
}

std::string SearchMainDirectory() {
  std::error_code ec;
  const char* env = std::getenv("ZOVA_BUNDLE_DIR");
  if (env != nullptr && *env != '\0' && fs::is_directory(env, ec)) return env;
  if (std::optional<std::string> exeDir = ExecutableDirectory()) {
    fs::path installed = (fs::path(*exeDir) / ".." / "share" / "zova-fwupdate").lexically_normal();
    if (fs::is_directory(installed, ec)) return installed.string();
  }
  return ZOVA_BUILD_BUNDLE_DIR;
}

struct MainState {
  std::mutex mutex;
  std::unique_ptr<Bundle> current;
  // Bundles handed out earlier stay alive: callers may still hold references to them.
  std::vector<std::unique_ptr<Bundle>> retired;
};

MainState& MainStateInstance() {
  static MainState state;
  return state;
}

}  // namespace

Bundle::Bundle(std::string directory) : directory_(std::move(directory)) {}

const Bundle& Bundle::Main() {
  MainState& state = MainStateInstance();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.current) state.current = std::make_unique<Bundle>(SearchMainDirectory());
  return *state.current;
}

void Bundle::SetMainForTesting(const std::string* directory) {
  MainState& state = MainStateInstance();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.current) state.retired.push_back(std::move(state.current));
  // nullptr: the next Main() searches again.
  if (directory != nullptr) state.current = std::make_unique<Bundle>(*directory);
}

std::optional<std::string> Bundle::InfoString(const std::string& key) const {
  // Read on each call: the file is small and asked a handful of times per run.
  std::unique_ptr<PlistNode> root = LoadPlist(fs::path(directory_) / "Info.plist");
  if (!root || plist_get_node_type(root->get()) != PLIST_DICT) return std::nullopt;
  return StringValue(plist_dict_get_item(root->get(), key.c_str()));
}

std::optional<std::string> Bundle::PathForResource(const std::string& name,
                                                   const std::string& type) const {
  if (name.empty()) return std::nullopt;
  fs::path path = fs::path(directory_) / (type.empty() ? name : name + "." + type);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  return path.string();
}

std::string Bundle::LocalizedString(const std::string& key) const {
  std::optional<std::string> language = UserLanguage();
  if (language && *language != "en") {
    std::shared_ptr<const StringTable> table = TableFor(directory_, *language);
    if (auto it = table->find(key); it != table->end()) return it->second;
  }
  std::shared_ptr<const StringTable> english = TableFor(directory_, "en");
  if (auto it = english->find(key); it != english->end()) return it->second;
  return key;
}

}  // namespace zentrova::platform
