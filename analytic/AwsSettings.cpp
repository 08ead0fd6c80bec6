/*
 * Builds the cloud settings in layers: built-in defaults, then a private file, then environment
 * variables. Both sources end in Assign, which maps key names to fields, so a key is parsed alike
 * wherever it came from. A switch or duration that does not parse leaves the earlier layer's value
 * standing, while text values are stored as they come and judged when a request is made. Problems
 * reach the caller as warnings in the log, not as a failed load.
 */
#include "analytic/AwsSettings.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string_view>

#include "platform/RegularFile.h"

namespace zentrova::analytic {
namespace {

constexpr std::string_view kPrefix = "Cloud upload settings: ";
constexpr std::size_t kFileLimit = 64 * 1024;

// Returns a view into the caller's text, so that text must outlive the result. Stripping '\r' lets
// files with CRLF line ends work, since getline removes only the '\n'.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Matches whole lower-case words only: "ON" gives nothing, which the caller must keep apart from a
// parsed false.
std::optional<bool> ParseSwitch(std::string_view text) {
  for (const char* on : {"on", "yes", "true", "1"}) {
    if (text == on) return true;
  }
  for (const char* off : {"off", "no", "false", "0"}) {
    if (text == off) return false;
  }
  return std::nullopt;
}

// Seconds, possibly with a fraction ("0.5"); at least a millisecond, at most a day.
std::optional<std::chrono::milliseconds> ParseSeconds(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  // strtod sets errno on a range error but never clears it, so an old value would look like a
  // failure here.
  errno = 0;
  const double seconds = std::strtod(text.c_str(), &end);
  // The end pointer rejects trailing text such as "5s". strtod also accepts "nan" and "inf"; a NaN
  // would slip through the range test below, as both its comparisons would be false.
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(seconds)) {
    return std::nullopt;
  }
  if (seconds < 0.001 || seconds > 86400) return std::nullopt;
  // "0.5" becomes 500. The lower bound keeps the result at 1 or more, which matters because
  // libcurl reads a transfer timeout of 0 as no limit.
  return std::chrono::milliseconds(std::llround(seconds * 1000));
}

// The one place a key's value is stored. `origin` says where it came from (a variable's name, or
// "FILE:LINE"): warnings name a known key and its origin, never an unknown key, since a secret put
// on the wrong side of "=" would be one, and never a value.
void Assign(AwsSettings& settings, std::string_view key, const std::string& value,
            const std::string& origin, const UploadLog& log) {
  // Text keys accept an empty value too, so a later layer can blank out what an earlier one set.
  if (key == "access_key_id") {
    settings.accessKeyId = value;
  } else if (key == "secret_access_key") {
    settings.secretAccessKey = value;
  } else if (key == "region") {
    settings.region = value;
  } else if (key == "bucket") {
    settings.releaseBucket = value;
  } else if (key == "endpoint") {
    settings.endpoint = value;
  } else if (key == "ca_file") {
    settings.caFile = value;
  } else if (key == "upload_question") {
    // The condition tests whether the word parsed, not its value: "off" enters this branch as well
    // and stores false.
    if (const auto on = ParseSwitch(value)) {
      settings.uploadQuestion = *on;
    } else {
      Report(log, UploadLogLevel::Warning,
             std::string(kPrefix) + std::string(key) + " (" + origin +
                 ") is not on or off; it stays " + (settings.uploadQuestion ? "on" : "off") + ".");
    }
  } else if (key == "connect_timeout" || key == "timeout") {
    auto& target = key == "timeout" ? settings.transferTimeout : settings.connectTimeout;
    if (const auto duration = ParseSeconds(value)) {
      target = *duration;
    } else {
      Report(log, UploadLogLevel::Warning,
             std::string(kPrefix) + std::string(key) + " (" + origin +
                 ") is not a number of seconds; ignored.");
    }
  } else {
    Report(log, UploadLogLevel::Warning,
           std::string(kPrefix) + "unknown setting at " + origin + "; ignored.");
  }
}

std::string HomeDirectory() {
  // An empty HOME counts as unset and falls through to the password database.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return {};
}

}  // namespace

std::string AwsSettings::DefaultFilePath() {
  std::string base;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    base = config;
  } else {
    base = HomeDirectory() + "/.config";
  }
  return base + "/zova-fwupdate/cloud.conf";
}

AwsSettings AwsSettings::Load(const UploadLog& log) {
  AwsSettings settings;
  const std::string path = DefaultFilePath();
  // Anything at all under the name is read or reported, a dangling link too.
  struct stat info {};
  // Having no file is an ordinary case and stays silent, whereas ReadFile would warn about it. Its
  // result can be dropped, since a refused file leaves the settings as they were.
  if (lstat(path.c_str(), &info) == 0) ReadFile(path, settings, log);
  // Must run after the file, or the file's values would override the environment.
  ReadEnvironment(settings, log);
  return settings;
}

bool AwsSettings::ReadFile(const std::string& path, AwsSettings& settings, const UploadLog& log) {
  // Never blocking: a FIFO or a device in its place must not hang the window that asked.
  const platform::RegularFileRead file = platform::ReadRegularFile(path, kFileLimit);
  // This and the two refusals below come before the first Assign; that order is what leaves the
  // settings untouched on false.
  if (file.status != platform::RegularFileRead::Status::Read) {
    const std::string reason = file.status == platform::RegularFileRead::Status::Missing
                                   ? std::strerror(ENOENT)
                                   : file.reason;
    Report(log, UploadLogLevel::Warning,
           std::string(kPrefix) + "ignoring " + path + ": " + reason + ".");
    return false;
  }
  // Judged by the file that was read, so what is used is what was checked.
  if (file.owner != geteuid()) {
    Report(log, UploadLogLevel::Warning,
           std::string(kPrefix) + "ignoring " + path +
               ": it belongs to another user. It holds the cloud secret key; keep your own "
               "copy with mode 600.");
    return false;
  }
  // Any permission bit for group or others is enough to refuse: mode 0640 leaves 040 after the
  // mask, 0600 leaves 0.
  if ((file.mode & (S_IRWXG | S_IRWXO)) != 0) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", file.mode);
    Report(log, UploadLogLevel::Warning,
           std::string(kPrefix) + "ignoring " + path +
               ": other users can read or change it (mode " + mode +
               "). It holds the cloud secret key; make it private with: chmod 600 " + path);
    return false;
  }
  const std::string contents(file.bytes.begin(), file.bytes.end());
  std::istringstream lines(contents);
  std::string line;
  // Blank and comment lines are counted too, so the number in a warning matches the one an editor
  // shows.
  for (int number = 1; std::getline(lines, line); ++number) {
    const std::string_view text = Trim(line);
    if (text.empty() || text.front() == '#') continue;
    // Only the first '=' splits, so "key = ab=cd" keeps "ab=cd" as its value. A '#' further along
    // the line is likewise part of the value.
    const auto equals = text.find('=');
    const std::string where = path + ":" + std::to_string(number);
    if (equals == std::string_view::npos) {
      // The line itself is not repeated: it might be a secret.
      Report(log, UploadLogLevel::Warning,
             std::string(kPrefix) + where + " is not KEY = VALUE; ignored.");
      continue;
    }
    const std::string_view key = Trim(text.substr(0, equals));
    const std::string value(Trim(text.substr(equals + 1)));
    Assign(settings, key, value, where, log);
  }
  // True means the file was read, even if some of its lines were ignored with a warning.
  return true;
}

void AwsSettings::ReadEnvironment(AwsSettings& settings, const UploadLog& log) {
  static constexpr struct {
    const char* variable;
    const char* key;
  } kVariables[] = {
      {"ZOVA_AWS_ACCESS_KEY_ID", "access_key_id"},
      {"ZOVA_AWS_SECRET_ACCESS_KEY", "secret_access_key"},
      {"ZOVA_AWS_REGION", "region"},
      {"ZOVA_AWS_BUCKET", "bucket"},
      {"ZOVA_AWS_ENDPOINT", "endpoint"},
      {"ZOVA_AWS_CA_FILE", "ca_file"},
      {"ZOVA_AWS_CONNECT_TIMEOUT", "connect_timeout"},
      {"ZOVA_AWS_TIMEOUT", "timeout"},
      {"ZOVA_UPLOAD_QUESTION", "upload_question"},
  };
  for (const auto& [variable, key] : kVariables) {
    // A variable that is set but empty is still assigned: it clears a text setting, but for a
    // timeout or the switch it only causes a warning.
    const char* value = std::getenv(variable);
    if (value == nullptr) continue;
    Assign(settings, key, std::string(Trim(value)), variable, log);
  }
}

}  // namespace zentrova::analytic
