#pragma once
// Property lists and bundle directories for the bundle's tests: XML and binary lists written
// byte by byte (nests, shared objects, cycles) and a temporary directory.
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::platform::bundletest {

// Sets or clears an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A fresh directory under $TMPDIR, removed afterwards.
class TempDir {
 public:
  TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/bundle-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = buffer.data();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Path(const std::string& relative) const { return path_ + "/" + relative; }
  void Write(const std::string& relative, const std::string& content) const {
    std::filesystem::path file = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
  }

 private:
  std::string path_;
};

inline std::string XmlDict(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\"><dict>" +
         entries + "</dict></plist>\n";
}

// `levels` arrays one inside the other around <true/>, with `filler` after each opening tag.
inline std::string XmlNest(std::size_t levels, const std::string& filler = "", bool closed = true) {
  std::string text = "<plist version=\"1.0\">";
  text.reserve(levels * (15 + filler.size()) + 40);
  for (std::size_t i = 0; i < levels; ++i) text += "<array>" + filler;
  text += "<true/>";
  if (closed) {
    for (std::size_t i = 0; i < levels; ++i) text += "</array>";
    text += "</plist>";
  }
  return text;
}

inline std::string BinaryDict(const std::vector<std::pair<std::string, std::string>>& entries) {
  plist_t dict = plist_new_dict();
  for (const auto& [key, value] : entries) {
    plist_dict_set_item(dict, key.c_str(), plist_new_string(value.c_str()));
  }
  char* data = nullptr;
  uint32_t length = 0;
  plist_to_bin(dict, &data, &length);
  std::string result(data, length);
  std::free(data);
  plist_free(dict);
  return result;
}

// A binary list of the given encoded objects: header, objects, offset table, trailer.
inline std::string BinaryList(const std::vector<std::string>& objects, unsigned refSize,
                              std::uint64_t root = 0) {
  auto bigEndian = [](std::string& out, std::uint64_t value, unsigned width) {
    for (unsigned i = width; i-- > 0;) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  std::string data = "bplist00";
  std::vector<std::uint64_t> offsets;
  for (const std::string& object : objects) {
    offsets.push_back(data.size());
    data += object;
  }
  const std::uint64_t table = data.size();
  const unsigned offsetSize = table < (1u << 16) ? 2 : 4;
  for (std::uint64_t offset : offsets) bigEndian(data, offset, offsetSize);
  data += std::string(6, '\0');
  data += static_cast<char>(offsetSize);
  data += static_cast<char>(refSize);
  bigEndian(data, objects.size(), 8);
  bigEndian(data, root, 8);
  bigEndian(data, table, 8);
  return data;
}

// An array object holding references to `refs`.
inline std::string BinaryArray(const std::vector<std::uint64_t>& refs, unsigned refSize) {
  std::string object;
  if (refs.size() < 15) {
    object += static_cast<char>(0xA0 | refs.size());
  } else {
    object += "\xAF\x12";  // the count follows as a 4-byte integer
    for (int i = 3; i >= 0; --i) object += static_cast<char>((refs.size() >> (8 * i)) & 0xFF);
  }
  for (std::uint64_t ref : refs) {
    for (unsigned i = refSize; i-- > 0;) object += static_cast<char>((ref >> (8 * i)) & 0xFF);
  }
  return object;
}

// `levels` arrays, each holding the next, the last holding true.
inline std::string BinaryNest(std::size_t levels) {
  const unsigned refSize = levels < 255 ? 1 : 3;
  std::vector<std::string> objects;
  for (std::size_t i = 0; i < levels; ++i) objects.push_back(BinaryArray({i + 1}, refSize));
  objects.push_back("\x09");
  return BinaryList(objects, refSize);
}

}  // namespace zentrova::platform::bundletest
