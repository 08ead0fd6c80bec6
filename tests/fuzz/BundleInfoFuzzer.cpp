// Feeds arbitrary bytes to the bundle as its Info.plist and as a property-list resource, read
// from files as the program reads them. Beyond not crashing: the bundle is usable exactly when
// the bytes are a dictionary the reader accepts, and every lookup agrees with that dictionary.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bundle.h"
#include "platform/PlistReader.h"
#include "tests/fuzz/FuzzCheck.h"

using zentrova::fuzz::Check;
using zentrova::platform::Bundle;
using zentrova::platform::PlistReader;
using zentrova::platform::PlistValue;

namespace {

// One bundle directory per process, removed at exit.
class FuzzBundle {
 public:
  FuzzBundle() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/fuzz-bundle-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    Check(mkdtemp(buffer.data()) != nullptr);
    directory_ = buffer.data();
  }
  ~FuzzBundle() {
    std::error_code ec;
    std::filesystem::remove_all(directory_, ec);
  }
  FuzzBundle(const FuzzBundle&) = delete;
  FuzzBundle& operator=(const FuzzBundle&) = delete;

  const std::string& directory() const { return directory_; }
  void Write(const std::string& name, std::string_view bytes) const {
    std::ofstream out(directory_ + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Check(static_cast<bool>(out));
  }

 private:
  std::string directory_;
};

// Equal as the bundle hands values out; NaN reals count as equal to themselves.
bool Same(const PlistValue& a, const PlistValue& b) {
  if (a.type() != b.type() || a.Keys() != b.Keys() || a.Items().size() != b.Items().size()) {
    return false;
  }
  if (a.AsReal() && b.AsReal() && *a.AsReal() != *b.AsReal()) {
    return *a.AsReal() != *a.AsReal() && *b.AsReal() != *b.AsReal();
  }
  if (a.AsBoolean() != b.AsBoolean() || a.AsInteger() != b.AsInteger()) return false;
  if ((a.AsString() != nullptr && *a.AsString() != *b.AsString()) ||
      (a.AsData() != nullptr && *a.AsData() != *b.AsData())) {
    return false;
  }
  for (std::size_t i = 0; i < a.Items().size(); ++i) {
    if (!Same(a.Items()[i], b.Items()[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const FuzzBundle bundleDir;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  bundleDir.Write("Info.plist", bytes);
  bundleDir.Write("versionMap.plist", bytes);
  const Bundle bundle(bundleDir.directory());

  const std::optional<PlistValue> expected = PlistReader::Parse(bytes);
  const bool dictionary = expected && expected->type() == PlistValue::Type::Dictionary;
  const std::optional<std::string> problem = bundle.Problem();
  Check(problem.has_value() != dictionary);
  if (problem) Check(problem->rfind("Info.plist: ", 0) == 0);

  const std::optional<PlistValue> resource = bundle.PlistResource("versionMap");
  Check(resource.has_value() == expected.has_value());
  if (resource) Check(Same(*resource, *expected));

  Check(!bundle.InfoString("").has_value() || (dictionary && expected->Find("") != nullptr));
  if (!dictionary) {
    Check(!bundle.InfoString("CFBundleVersion").has_value());
    return 0;
  }
  // Every key, a bounded number of them: each lookup reads the file again.
  const std::vector<std::string>& keys = expected->Keys();
  for (std::size_t i = 0; i < keys.size() && i < 16; ++i) {
    Check(bundle.InfoString(keys[i]) == expected->StringAt(keys[i]));
  }
  return 0;
}
