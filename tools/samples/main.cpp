// zova-make-samples: writes the sample firmware images, the SHA256SUMS that vouches for them and
// the sample scenario.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "backend/CameraTasks.h"
#include "tools/samples/SampleImages.h"

namespace {

constexpr const char* kUsage =
    "usage: zova-make-samples [--out DIR] [--only video|eeprom|ble|scenario]...\n"
    "                         [--video-size BYTES] [--video-version MAJOR.MINOR.BUILD]\n"
    "                         [--eeprom-version MAJOR.MINOR] [--eeprom-size BYTES]\n"
    "                         [--ble-version MAJOR.MINOR] [--ble-size PAYLOAD_BYTES]\n"
    "Writes VIDEO.bin, EEPROM.bin, VIDEOBLE.bin and virtual-camera.json into DIR (default .),\n"
    "and SHA256SUMS listing the images written.\n";

// Base 0 accepts decimal, 0x hex and leading-0 octal, so "0x200" is 512 and "010" is 8. errno is
// cleared first because strtoull sets it on overflow but does not reset it on success. A leading
// minus is refused since strtoull would wrap "-1" to a huge value. `size` is untouched on failure.
bool Size(const char* text, std::size_t& size) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || text[0] == '-') return false;
  size = static_cast<std::size_t>(value);
  return true;
}

// Replaces an existing file. The directory must already exist, as ofstream does not create one.
bool Write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing before the test flushes the buffer, so a late failure such as a full disk is still
  // seen; the destructor would drop it.
  out.close();
  if (!out) {
    std::fprintf(stderr, "zova-make-samples: cannot write %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zentrova::tools;
  SampleSettings settings;
  std::string out = ".";
  std::set<std::string> only;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "zova-make-samples: %s needs a value\n%s", option.c_str(), kUsage);
      return 2;
    }
    const char* value = argv[++i];
    bool ok = true;
    std::vector<unsigned> numbers;
    if (option == "--out") {
      out = value;
    } else if (option == "--only") {
      const std::string what = value;
      const std::vector<std::string> names = SampleImageNames();
      ok = what == "scenario" || std::find(names.begin(), names.end(), what) != names.end();
      only.insert(what);
    } else if (option == "--video-size") {
      ok = Size(value, settings.videoSize);
    } else if (option == "--video-version") {
      settings.videoVersion = value;
      ok = ParseVersionNumbers(value, 3, 0xFFFF, numbers) && numbers[0] <= 0xFF &&
           numbers[1] <= 0xFF;
    } else if (option == "--eeprom-version") {
      settings.eepromVersion = value;
      ok = ParseVersionNumbers(value, 2, 0xFF, numbers);
    } else if (option == "--eeprom-size") {
      ok = Size(value, settings.eepromSize) && settings.eepromSize >= 0x122 &&
           settings.eepromSize <= 0x10000;
    } else if (option == "--ble-version") {
      settings.bleVersion = value;
      ok = ParseVersionNumbers(value, 2, 0xFF, numbers);
    } else if (option == "--ble-size") {
      ok = Size(value, settings.blePayloadSize);
    } else {
      std::fprintf(stderr, "zova-make-samples: unknown option %s\n%s", option.c_str(), kUsage);
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "zova-make-samples: bad value for %s: %s\n", option.c_str(), value);
      return 2;
    }
  }
  auto wanted = [&](const char* what) { return only.empty() || only.count(what) != 0; };
  struct Output {
    std::string what;
    std::string file;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Output> outputs;
  // One image for each camera task, in the order the tasks run.
  for (const auto& task : zentrova::fwupdate::backend::CameraTasks().All()) {
    const SampleImage* sample = SampleImageOf(task.id);
    if (sample == nullptr) {
      std::fprintf(stderr, "zova-make-samples: no sample image for task %s\n", task.id.c_str());
      return 1;
    }
    if (wanted(sample->only)) {
      outputs.push_back({sample->only, task.imageName + ".bin", sample->make(settings)});
    }
  }
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> images;
  for (const Output& output : outputs) images.emplace_back(output.file, output.bytes);
  if (!images.empty()) {
    const std::string text = MakeManifest(images);
    outputs.push_back({"manifest", "SHA256SUMS", {text.begin(), text.end()}});
  }
  if (wanted("scenario")) {
    const std::string text = MakeSampleScenario();
    outputs.push_back({"scenario", "virtual-camera.json", {text.begin(), text.end()}});
  }
  for (const Output& output : outputs) {
    if (output.bytes.empty()) {
      std::fprintf(stderr, "zova-make-samples: the %s image does not fit its size\n",
                   output.what.c_str());
      return 2;
    }
    if (!Write(out + "/" + output.file, output.bytes)) return 1;
  }
  return 0;
}
