#include "analytic/AwsManager.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "analytic/Base64.h"
#include "analytic/CurlHandles.h"
#include "analytic/ObjectKeyPath.h"
#include "platform/RegularFile.h"

namespace zentrova::analytic {
namespace {

// A CA bundle is text; Debian's whole system bundle is a fifth of this.
constexpr std::size_t kCaLimit = 1 << 20;

// A function-local static is initialized once even when several threads arrive together, so
// uploads may start on different threads.
void InitializeCurlOnce() {
  // Process-wide and never undone: other code in the process may use libcurl as well.
  static const CURLcode status = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)status;
}

void StderrLog(UploadLogLevel level, const std::string& message) {
  if (level <= UploadLogLevel::Warning) std::cerr << "zova-fwupdate: " << message << '\n';
}

bool IsLowerAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The key id goes into the Authorization header: AWS issues ids of capital letters and digits.
bool IsValidAccessKeyId(std::string_view id) {
  if (id.size() < 16 || id.size() > 128) return false;
  for (const char c : id) {
    if (!((c >= 'A' && c <= 'Z') || IsDigit(c))) return false;
  }
  return true;
}

// Region names go into the host name and the signing scope: lower-case labels joined by '-',
// the first of letters, the last a number ("us-east-1", "us-gov-west-1").
bool IsValidRegion(std::string_view region) {
  if (region.empty() || region.size() > 32) return false;
  std::vector<std::string_view> labels;
  for (std::size_t start = 0;;) {
    const auto dash = region.find('-', start);
    labels.push_back(region.substr(start, dash == std::string_view::npos ? dash : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  if (labels.size() < 2) return false;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const std::string_view label = labels[i];
    if (label.empty()) return false;
    for (const char c : label) {
      const bool allowed = i == 0                   ? (c >= 'a' && c <= 'z')
                           : i + 1 == labels.size() ? IsDigit(c)
                                                    : IsLowerAlnum(c);
      if (!allowed) return false;
    }
  }
  return true;
}

bool LooksLikeIpv4(std::string_view text) {
  int parts = 0;
  for (std::size_t start = 0;; ++parts) {
    const auto dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty() || part.size() > 3) return false;
    for (const char c : part) {
      if (!IsDigit(c)) return false;
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 3;
}

// S3's rules for a bucket name, which becomes the first labels of the host name: 3 to 63 of
// a-z 0-9 . -, starting and ending with a letter or digit, no "..", not an IPv4 address, none of
// the prefixes and suffixes S3 keeps for itself.
bool IsValidBucket(std::string_view bucket) {
  if (bucket.size() < 3 || bucket.size() > 63) return false;
  if (!IsLowerAlnum(bucket.front()) || !IsLowerAlnum(bucket.back())) return false;
  if (bucket.find("..") != std::string_view::npos) return false;
  for (const char c : bucket) {
    if (!IsLowerAlnum(c) && c != '-' && c != '.') return false;
  }
  if (LooksLikeIpv4(bucket)) return false;
  for (const std::string_view prefix : {"xn--", "sthree-", "amzn-s3-demo-"}) {
    if (bucket.substr(0, prefix.size()) == prefix) return false;
  }
  for (const std::string_view suffix : {"-s3alias", "--ol-s3", ".mrap", "--x-s3", "--table-s3"}) {
    if (bucket.size() >= suffix.size() && bucket.substr(bucket.size() - suffix.size()) == suffix) {
      return false;
    }
  }
  return true;
}

struct Endpoint {
  std::string scheme = "https";
  // libcurl's CONNECT_TO entry; empty to connect to the named host itself.
  std::string connectTo;
};

// "" or "[http://|https://]HOST:PORT" (HOST may be a bracketed IPv6 address).
std::optional<Endpoint> ParseEndpoint(std::string_view setting) {
  Endpoint endpoint;
  if (setting.empty()) return endpoint;
  for (const std::string_view scheme : {"https", "http"}) {
    const std::string prefix = std::string(scheme) + "://";
    if (setting.substr(0, prefix.size()) == prefix) {
      endpoint.scheme = scheme;
      setting.remove_prefix(prefix.size());
      break;
    }
  }
  // The last colon separates the port, so "[::1]:9000" splits into "[::1]" and "9000". A colon at
  // position 0 means an empty host, which host.front() below could not handle.
  const auto colon = setting.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view host = setting.substr(0, colon);
  const std::string_view port = setting.substr(colon + 1);
  // Five digits keep the number at 99999 or less, so the sum cannot overflow before the range
  // test.
  if (port.empty() || port.size() > 5) return std::nullopt;
  unsigned number = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (number == 0 || number > 65535) return std::nullopt;
  // Colons are host characters only inside brackets. A bare "::1:9000" is therefore refused,
  // because its host part "::1" still contains colons.
  const bool bracketed = host.front() == '[' && host.back() == ']';
  for (const char c : host) {
    const bool allowed = IsLowerAlnum(c) || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
                         (bracketed && (c == ':' || c == '[' || c == ']'));
    if (!allowed) return std::nullopt;
  }
  // The entry has the form HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT. The first two are left empty
  // to match whatever the URL names, so "localhost:9000" becomes "::localhost:9000".
  endpoint.connectTo = "::" + std::string(host) + ":" + std::string(port);
  return endpoint;
}

// Claiming the full size tells libcurl that the bytes were consumed; a different count would abort
// the transfer. With no callback set, libcurl would write the answer to standard output.
std::size_t DiscardBody(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// Owns one descriptor, so that each early return of SendFileToS3 after the open closes it; -1
// means there is nothing to close.
struct ReadFd {
  int fd = -1;
  ~ReadFd() {
    if (fd >= 0) close(fd);
  }
};

// Gives libcurl the next piece of the file. A result of 0 marks the end of the data. A read
// interrupted by a signal is repeated, and other errors abort the transfer so that a partial file
// is not passed off as complete.
std::size_t ReadFromFile(char* buffer, std::size_t size, std::size_t count, void* user) {
  const int fd = static_cast<ReadFd*>(user)->fd;
  for (;;) {
    const ssize_t got = read(fd, buffer, size * count);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return CURL_READFUNC_ABORT;
  }
}

// Sets libcurl options and remembers whether any was refused.
class CurlOptions {
 public:
  explicit CurlOptions(CURL* handle) : handle_(handle) {}
  template <typename Value>
  void Set(CURLoption option, Value value) {
    // A refusal sticks, so a batch of options can be set and tested once. The value goes through a
    // variadic function and must already have the type libcurl expects, hence the 1L literals and
    // the curl_off_t casts at the callers.
    if (curl_easy_setopt(handle_, option, value) != CURLE_OK) ok_ = false;
  }
  bool Ok() const { return ok_; }

 private:
  CURL* handle_;
  bool ok_ = true;
};

// Everything both calls share: settings checks, signing, TLS, timeouts, the transfer and the
// HTTP status. `prepare` adds the call's own options.
class SignedCall {
 public:
  // Settings and log are kept as references and must outlive this object. `what` opens each
  // message, as in "S3 upload of KEY failed: ...".
  SignedCall(const AwsSettings& settings, std::string service, std::string what,
             const UploadLog& log)
      : settings_(settings), service_(std::move(service)), what_(std::move(what)), log_(log) {}

  // The settings are usable; on false the reason is logged. Values that go into a request line
  // or a header are taken only from their own alphabets, and never repeated here.
  std::optional<Endpoint> Check() {
    // Without credentials libcurl would send the request unsigned.
    if (!settings_.HasCredentials()) {
      Report(log_, UploadLogLevel::Warning,
             what_ + " not sent: no cloud access key id or secret key is configured.");
      return std::nullopt;
    }
    if (!IsValidAccessKeyId(settings_.accessKeyId)) {
      Report(log_, UploadLogLevel::Warning,
             what_ +
                 " not sent: the access key id setting is not an AWS access key id (16 to "
                 "128 capital letters and digits).");
      return std::nullopt;
    }
    if (!IsValidRegion(settings_.region)) {
      Report(log_, UploadLogLevel::Warning,
             what_ +
                 " not sent: the region setting is not a "
                 "region name (like us-east-1).");
      return std::nullopt;
    }
    auto endpoint = ParseEndpoint(settings_.endpoint);
    if (!endpoint) {
      Report(log_, UploadLogLevel::Warning,
             what_ + " not sent: the endpoint setting is not [http://|https://]HOST:PORT.");
      return std::nullopt;
    }
    if (!settings_.caFile.empty()) {
      // Read here, not by libcurl: a FIFO in its place would hang the transfer for good.
      const platform::RegularFileRead read = platform::ReadRegularFile(settings_.caFile, kCaLimit);
      std::string reason = read.reason;
      if (read.status == platform::RegularFileRead::Status::Missing) reason = std::strerror(ENOENT);
      if (read.status == platform::RegularFileRead::Status::Read && read.bytes.empty()) {
        reason = "it is empty";
      }
      if (!reason.empty()) {
        Report(log_, UploadLogLevel::Warning,
               what_ + " not sent: the CA file " + settings_.caFile + " cannot be used: " + reason +
                   ".");
        return std::nullopt;
      }
      caBundle_.assign(read.bytes.begin(), read.bytes.end());
    }
    return endpoint;
  }

  // Prefix "s3" and region "us-west-2" give "s3.us-west-2.amazonaws.com"; the S3 call puts the
  // bucket and a dot in front.
  std::string Host(const std::string& prefix) const {
    return prefix + "." + settings_.region + ".amazonaws.com";
  }

  // Runs the request; true for a 2xx answer.
  template <typename Prepare>
  bool Perform(const Endpoint& endpoint, const std::string& url, CurlHeaderList& headers,
               Prepare prepare) {
    InitializeCurlOnce();
    CurlEasy curl(curl_easy_init());
    if (!curl) return Fail("libcurl could not start a transfer");
    CurlOptions options(curl.get());
    options.Set(CURLOPT_URL, url.c_str());
    options.Set(CURLOPT_PROTOCOLS_STR, endpoint.scheme.c_str());
    options.Set(CURLOPT_NOSIGNAL, 1L);
    options.Set(CURLOPT_FOLLOWLOCATION, 0L);
    // The path is already encoded segment by segment; a "." segment must stay one.
    options.Set(CURLOPT_PATH_AS_IS, 1L);
    options.Set(CURLOPT_USERNAME, settings_.accessKeyId.c_str());
    options.Set(CURLOPT_PASSWORD, settings_.secretAccessKey.c_str());
    // libcurl derives a wrong scope from a virtual-host name: give region and service.
    const std::string scope = "aws:amz:" + settings_.region + ":" + service_;
    options.Set(CURLOPT_AWS_SIGV4, scope.c_str());
    options.Set(CURLOPT_HTTPHEADER, headers.Get());
    options.Set(CURLOPT_SSL_VERIFYPEER, 1L);
    options.Set(CURLOPT_SSL_VERIFYHOST, 2L);
    curl_blob ca{caBundle_.data(), caBundle_.size(), CURL_BLOB_NOCOPY};
    if (!caBundle_.empty()) options.Set(CURLOPT_CAINFO_BLOB, &ca);
    options.Set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connectTimeout.count()));
    options.Set(CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.transferTimeout.count()));
    options.Set(CURLOPT_WRITEFUNCTION, &DiscardBody);
    CurlHeaderList connectTo;
    if (!endpoint.connectTo.empty()) {
      if (!connectTo.Append(endpoint.connectTo)) return Fail("out of memory");
      options.Set(CURLOPT_CONNECT_TO, connectTo.Get());
    }
    prepare(options);
    if (!options.Ok()) return Fail("libcurl refused an option");

    const CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK) return Fail(curl_easy_strerror(code));
    // A refusal (403 and the like) is a completed transfer to libcurl.
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return Fail("answered HTTP " + std::to_string(status));
    Report(log_, UploadLogLevel::Debug, what_ + " accepted (HTTP " + std::to_string(status) + ").");
    return true;
  }

  // Returns false so that a caller can log the reason and leave in one statement.
  bool Fail(const std::string& reason) const {
    Report(log_, UploadLogLevel::Debug, what_ + " failed: " + reason + ".");
    return false;
  }

 private:
  const AwsSettings& settings_;
  std::string service_;
  std::string what_;
  const UploadLog& log_;
  std::string caBundle_;  // the CA file's certificates; empty for the system's
};

}  // namespace

bool AwsManager::SendFileToS3(std::string bucket, std::string key, std::string filePath) {
  const UploadLog log = StderrLog;
  // Settings are loaded afresh for each call, so a changed file or environment takes effect with
  // the next one.
  return SendFileToS3(AwsSettings::Load(log), bucket, key, filePath, log);
}

bool AwsManager::InsertRecord(std::vector<std::string> records, std::string streamName) {
  const UploadLog log = StderrLog;
  return InsertRecord(AwsSettings::Load(log), records, streamName, log);
}

bool AwsManager::SendFileToS3(const AwsSettings& settings, const std::string& bucket,
                              const std::string& key, const std::string& filePath,
                              const UploadLog& log) {
  SignedCall call(settings, "s3", "S3 upload of " + key, log);
  const auto endpoint = call.Check();
  if (!endpoint) return false;
  if (!IsValidBucket(bucket)) {
    Report(log, UploadLogLevel::Warning,
           "S3 upload not sent: the bucket name is not a valid S3 bucket name.");
    return false;
  }
  if (key.empty() || key.size() > 1024) return call.Fail("the object key is empty or too long");

  ReadFd file{open(filePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) return call.Fail("cannot open " + filePath + ": " + std::strerror(errno));
  struct stat info {};
  if (fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return call.Fail(filePath + " is not a regular file");
  }

  CurlHeaderList headers;
  // libcurl would otherwise sign the hash of an empty body.
  if (!headers.Append("x-amz-content-sha256: UNSIGNED-PAYLOAD")) return call.Fail("out of memory");
  const std::string url =
      endpoint->scheme + "://" + bucket + "." + call.Host("s3") + ObjectKeyPath(key);
  return call.Perform(*endpoint, url, headers, [&](CurlOptions& options) {
    options.Set(CURLOPT_UPLOAD, 1L);
    options.Set(CURLOPT_READFUNCTION, &ReadFromFile);
    options.Set(CURLOPT_READDATA, &file);
    options.Set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(info.st_size));
  });
}

bool AwsManager::InsertRecord(const AwsSettings& settings, const std::vector<std::string>& records,
                              const std::string& streamName, const UploadLog& log) {
  SignedCall call(settings, "firehose", "Firehose record to " + streamName, log);
  const auto endpoint = call.Check();
  if (!endpoint) return false;

  // The doubled braces make Record an object with a Data member; a single pair would make it an
  // array of two strings. Firehose expects Data in base64.
  const nlohmann::json request = {
      {"DeliveryStreamName", streamName},
      {"Record", {{"Data", Base64Encode(JoinRecord(records))}}},
  };
  // The replace handler substitutes invalid UTF-8 where the default one would throw. Only the
  // stream name can need it, as base64 text is plain ASCII.
  const std::string body = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

  CurlHeaderList headers;
  // Only headers passed here are signed, Content-Type included.
  if (!headers.Append("Content-Type: application/x-amz-json-1.1") ||
      !headers.Append("X-Amz-Target: Firehose_20150804.PutRecord")) {
    return call.Fail("out of memory");
  }
  const std::string url = endpoint->scheme + "://" + call.Host("firehose") + "/";
  // The body goes in as POST fields: a body from a read callback would be signed as empty.
  return call.Perform(*endpoint, url, headers, [&](CurlOptions& options) {
    // POSTFIELDS stores the pointer without copying, so body has to stay alive and unchanged until
    // Perform returns.
    options.Set(CURLOPT_POSTFIELDS, body.c_str());
    options.Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  });
}

std::string AwsManager::JoinRecord(const std::vector<std::string>& records) {
  std::string data;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Empty fields keep their place: "a", "" and "c" become "a, , c".
    if (i > 0) data += ", ";
    data += records[i];
  }
  return data;
}

}  // namespace zentrova::analytic
