#include "platform/Bundle.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/PlistReader.h"

namespace zentrova::platform {

namespace {

namespace fs = std::filesystem;

using StringTable = std::map<std::string, std::string>;

constexpr const char* kBundleDirVariable = "ZOVA_BUNDLE_DIR";

// The string entries of a dictionary property list; other entries are skipped.
StringTable LoadStringTable(const fs::path& path) {
  StringTable table;
  std::optional<PlistValue> root = PlistReader::ReadFile(path.string());
  // A missing or unreadable file gives an empty table, so a lookup simply moves on to its next
  // fallback.
  if (!root) return table;
  const std::vector<std::string>& keys = root->Keys();
  // Keys and items run in parallel: item i is the value of key i. emplace keeps the first value if
  // a key comes twice.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (const std::string* text = root->Items()[i].AsString()) table.emplace(keys[i], *text);
  }
  return table;
}

// Two lower-case letters from the locale variables, in POSIX order of precedence.
std::optional<std::string> UserLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // Only an unset or empty variable passes the turn to the next one. The first one with text
    // decides: LC_ALL=C yields no language even when LANG=de_DE.UTF-8, which alone would give
    // "de".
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
  if (!slot && directory.empty()) slot = std::make_shared<const StringTable>();
  if (!slot) {
    slot = std::make_shared<const StringTable>(
        LoadStringTable(fs::path(directory) / (language + ".lproj") / "Localizable.strings"));
  }
  return slot;
}

std::optional<std::string> ExecutableDirectory() {
  // With an error code the filesystem call reports failure here instead of throwing.
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path().string();
}

struct MainState {
  std::mutex mutex;
  std::unique_ptr<Bundle> current;
  std::optional<std::string> error;
  std::optional<std::string> programDirectory;  // instead of the executable's directory
  // Bundles handed out earlier stay alive: callers may still hold references to them.
  std::vector<std::unique_ptr<Bundle>> retired;
};

// A function-local static is built on first use, and the language makes that construction
// thread-safe.
MainState& MainStateInstance() {
  static MainState state;
  return state;
}

// Fills in the main bundle when there is none yet; the caller holds the state's lock.
void EnsureMain(MainState& state) {
  if (state.current) return;
  // A set $ZOVA_BUNDLE_DIR is the user's choice: when it is unusable the run must stop, not
  // go on with images from somewhere else.
  // An empty value too: it names no directory, and the search must not guess one.
  const char* env = std::getenv(kBundleDirVariable);
  if (env != nullptr) {
    state.current = std::make_unique<Bundle>(env);
    if (std::optional<std::string> problem = state.current->Problem()) {
      state.error =
          std::string(kBundleDirVariable) + "=" + env + " is not a usable bundle: " + *problem;
    }
    return;
  }
  std::error_code ec;
  std::optional<fs::path> firstPlace;
  if (std::optional<std::string> exeDir =
          state.programDirectory ? state.programDirectory : ExecutableDirectory()) {
    fs::path installed = (fs::path(*exeDir) / ".." / "share" / "zova-fwupdate").lexically_normal();
    firstPlace = installed;
    if (fs::is_directory(installed, ec)) {
      state.current = std::make_unique<Bundle>(installed.string());
      return;
    }
  }
#ifdef ZOVA_BUNDLE_BUILD_TREE_FALLBACK
  state.current = std::make_unique<Bundle>(ZOVA_BUILD_BUNDLE_DIR);
#else
  // An installed program without its bundle is broken: say where it was looked for.
  const std::string place = firstPlace ? firstPlace->string() : std::string("share/zova-fwupdate");
  state.current = std::make_unique<Bundle>(place);
  state.error = "no bundle installed at " + place + " (set " + kBundleDirVariable + ")";
#endif
}

}  // namespace

Bundle::Bundle(std::string directory) : directory_(std::move(directory)) {}

const Bundle& Bundle::Main() {
  MainState& state = MainStateInstance();
  std::lock_guard<std::mutex> lock(state.mutex);
  EnsureMain(state);
  return *state.current;
}

std::optional<std::string> Bundle::MainError() {
  MainState& state = MainStateInstance();
  std::lock_guard<std::mutex> lock(state.mutex);
  EnsureMain(state);
  return state.error;
}

void Bundle::SetProgramDirectory(std::string directory) {
  MainState& state = MainStateInstance();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.programDirectory = std::move(directory);
}

// A directory given here is not checked: EnsureMain finds a current bundle and returns at once, so
// MainError() stays empty. With nullptr the next call repeats the whole search, including the
// environment variable.
void Bundle::SetMainForTesting(const std::string* directory) {
  MainState& state = MainStateInstance();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.current) state.retired.push_back(std::move(state.current));
  state.error.reset();
  if (directory != nullptr) state.current = std::make_unique<Bundle>(*directory);
}

std::optional<std::string> Bundle::Problem() const {
  struct stat info {};
  if (directory_.empty()) return std::string("the name is empty");
  if (::stat(directory_.c_str(), &info) != 0) return std::string(std::strerror(errno));
  if (!S_ISDIR(info.st_mode)) return std::string("not a directory");
  std::string whyNot;
  std::optional<PlistValue> root =
      PlistReader::ReadFile((fs::path(directory_) / "Info.plist").string(), &whyNot);
  if (!root) return "Info.plist: " + whyNot;
  if (root->type() != PlistValue::Type::Dictionary)
    return std::string("Info.plist: not a dictionary");
  return std::nullopt;
}

std::optional<std::string> Bundle::InfoString(const std::string& key) const {
  // Read on each call: the file is small and asked a handful of times per run.
  if (directory_.empty()) return std::nullopt;  // never the working directory's files
  std::optional<PlistValue> root =
      PlistReader::ReadFile((fs::path(directory_) / "Info.plist").string());
  if (!root) return std::nullopt;
  return root->StringAt(key);
}

std::optional<std::string> Bundle::PathForResource(const std::string& name,
                                                   const std::string& type) const {
  if (name.empty() || directory_.empty()) return std::nullopt;
  fs::path path = fs::path(directory_) / (type.empty() ? name : name + "." + type);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  return path.string();
}

std::optional<PlistValue> Bundle::PlistResource(const std::string& name,
                                                std::string* whyNot) const {
  if (name.empty() || directory_.empty()) return std::nullopt;
  const std::string file = name + ".plist";
  std::string reason;
  std::optional<PlistValue> value =
      PlistReader::ReadFile((fs::path(directory_) / file).string(), &reason);
  if (!value && whyNot != nullptr) *whyNot = file + ": " + reason;
  return value;
}

std::string Bundle::LocalizedString(const std::string& key) const {
  std::optional<std::string> language = UserLanguage();
  // English is skipped here because its table is searched below anyway. For "de" the order is
  // de.lproj, en.lproj, then the key.
  if (language && *language != "en") {
    std::shared_ptr<const StringTable> table = TableFor(directory_, *language);
    if (auto it = table->find(key); it != table->end()) return it->second;
  }
  std::shared_ptr<const StringTable> english = TableFor(directory_, "en");
  if (auto it = english->find(key); it != english->end()) return it->second;
  return key;
}

}  // namespace zentrova::platform
