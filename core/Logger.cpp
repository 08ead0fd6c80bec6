/*
 * Fans a message out to the registered providers after one check of its level. The level is
 * atomic, so a message that is too detailed is dropped without taking the mutex; the list is
 * copied under the mutex and the providers are called afterwards, in the order they were added.
 */
#include "core/Logger.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iomanip>
#include <sstream>

namespace zentrova::fwupdate::controller {

void Logger::AddLogProvider(std::shared_ptr<util::ILogProvider> provider) {
  if (!provider) return;
  std::lock_guard<std::mutex> lock(mutex_);
  providers_.push_back(std::move(provider));
}

void Logger::RemoveLogProvider(std::shared_ptr<util::ILogProvider> provider) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(providers_, [&](const auto& entry) { return entry.get() == provider.get(); });
}

void Logger::SetMaximumDetail(util::LogLevel level) { maximumDetail_.store(level); }

void Logger::Log(util::LogLevel level, std::string message) {
  if (static_cast<int>(maximumDetail_.load()) < static_cast<int>(level)) return;
  // The copies keep every provider alive for its call, even if it is removed meanwhile.
  std::vector<std::shared_ptr<util::ILogProvider>> providers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    providers = providers_;
  }
  for (const auto& provider : providers) provider->Log(level, message);
}

std::string Logger::GetTimestampString(const std::string& format) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  // localtime_r fills the caller's own struct, so several threads can format times at once;
  // localtime would share one buffer.
  localtime_r(&now, &local);
  std::ostringstream out;
  out << std::put_time(&local, format.c_str());
  return out.str();
}

}  // namespace zentrova::fwupdate::controller
