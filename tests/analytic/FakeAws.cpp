#include "FakeAws.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zentrova::testing {
namespace {

std::string MakeTempDirectory(const char* prefix) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

TempDirectory::TempDirectory() : path_(MakeTempDirectory("zova-analytic-")) {}

TempDirectory::~TempDirectory() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ScopedEnvironment::~ScopedEnvironment() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      unsetenv(it->first.c_str());
    }
  }
}

void ScopedEnvironment::Remember(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
}

void ScopedEnvironment::Set(const std::string& name, const std::string& value) {
  Remember(name);
  setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnvironment::Unset(const std::string& name) {
  Remember(name);
  unsetenv(name.c_str());
}

FakeAws::FakeAws() : directory_(MakeTempDirectory("zova-fake-aws-")) {
  WriteFile(directory_ + "/credentials.json", nlohmann::json{{kAccessKeyId, kSecret}}.dump());
  std::string python = "/usr/bin/python3";
  std::string script = ZOVA_FAKE_AWS_SCRIPT;
  std::vector<char*> argv{python.data(), script.data(), directory_.data(), nullptr};
  if (posix_spawn(&pid_, python.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + python);
  }
  // Waiting for a child process to start listening; nothing of the updater's time is involved.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const std::string portsFile = directory_ + "/ports.json";
  while (!std::filesystem::exists(portsFile)) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("fake_aws.py ended before listening (is python3-botocore there?)");
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("fake_aws.py did not start listening");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto ports = nlohmann::json::parse(ReadFile(portsFile));
  httpPort_ = ports.at("http").get<int>();
  httpsPort_ = ports.at("https").get<int>();
  caFile_ = ports.at("ca").get<std::string>();
}

FakeAws::~FakeAws() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  std::error_code ec;
  std::filesystem::remove_all(directory_, ec);
}

analytic::AwsSettings FakeAws::Settings(bool tls) const {
  analytic::AwsSettings settings;
  settings.accessKeyId = kAccessKeyId;
  settings.secretAccessKey = kSecret;
  settings.releaseBucket = "zova-logs-test";
  if (tls) {
    settings.endpoint = "127.0.0.1:" + std::to_string(httpsPort_);
    settings.caFile = caFile_;
  } else {
    settings.endpoint = "http://127.0.0.1:" + std::to_string(httpPort_);
  }
  settings.connectTimeout = std::chrono::seconds(5);
  settings.transferTimeout = std::chrono::seconds(30);
  return settings;
}

void FakeAws::SetStatus(int s3Status, int firehoseStatus) const {
  WriteFile(directory_ + "/control.json",
            nlohmann::json{{"s3", s3Status}, {"firehose", firehoseStatus}}.dump());
}

std::vector<nlohmann::json> FakeAws::Journal() const {
  std::vector<nlohmann::json> entries;
  std::istringstream lines(ReadFile(directory_ + "/journal.jsonl"));
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty()) entries.push_back(nlohmann::json::parse(line));
  }
  return entries;
}

std::vector<nlohmann::json> FakeAws::Requests(const std::string& service) const {
  std::vector<nlohmann::json> selected;
  for (auto& entry : Journal()) {
    if (entry.value("service", "") == service) selected.push_back(std::move(entry));
  }
  return selected;
}

std::vector<std::string> FakeAws::RecordFields() const {
  const auto records = Requests("firehose");
  if (records.size() != 1 || records[0]["verdict"] != "ok") return {};
  const std::string data = records[0]["data"].get<std::string>();
  const std::string separator = ", ";
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const auto at = data.find(separator, start);
    fields.push_back(data.substr(start, at - start));
    if (at == std::string::npos) return fields;
    start = at + separator.size();
  }
}

std::string FakeAws::ObjectBytes(const nlohmann::json& request) {
  return ReadFile(request.value("object", ""));
}

}  // namespace zentrova::testing
