// Linked into every test binary: each test process gets its own runtime and state directories,
// so the per-camera locks and the write journal of tests running side by side (which share the
// sample camera's serial) never meet, and nothing lands in the user's own directories. The texts
// are the English ones whatever the developer's locale: a test of another language sets it.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

class PrivateStateDirs {
 public:
  PrivateStateDirs() {
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "C.UTF-8", 1);
    const char* tmp = getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zova-test-state-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) return;
    root_ = buffer.data();
    const std::string runtime = root_ + "/runtime";
    const std::string state = root_ + "/state";
    std::error_code ignored;
    std::filesystem::create_directory(runtime, ignored);
    std::filesystem::create_directory(state, ignored);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, ignored);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
  }
  ~PrivateStateDirs() {
    if (root_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  PrivateStateDirs(const PrivateStateDirs&) = delete;
  PrivateStateDirs& operator=(const PrivateStateDirs&) = delete;

 private:
  std::string root_;
};

const PrivateStateDirs kPrivateStateDirs;

}  // namespace
