#include "app/UpdateJournal.h"

#include <sstream>
#include <utility>

#include "platform/PrivateFiles.h"

namespace zentrova::fwupdate::app {

namespace {

constexpr std::size_t kEntryLimit = 4096;
constexpr const char* kCameraKey = "camera=";
constexpr const char* kTaskKey = "task=";

}  // namespace

UpdateJournal::UpdateJournal(std::string directory) : directory_(std::move(directory)) {}

std::string UpdateJournal::FileName(const std::string& serial) {
  return "camera-" + platform::ShortFileNamePart(serial) + ".journal";
}

bool UpdateJournal::Begin(const std::string& serial, const std::string& taskId,
                          std::string& error) {
  // The platform call returns the problem as text; empty means success.
  error = platform::MakePrivateDirectory(directory_);
  if (!error.empty()) return false;
  // Both values are outside text; stored in their file-name form, they stay one line each.
  const std::string text = std::string(kCameraKey) + platform::FileNamePart(serial) + "\n" +
                           kTaskKey + platform::FileNamePart(taskId) + "\n";
  return platform::ReplaceFileAtomically(directory_, FileName(serial), text, error);
}

bool UpdateJournal::End(const std::string& serial, std::string& error) {
  error.clear();
  if (!platform::CheckPrivateDirectory(directory_).empty()) return true;  // nothing was begun
  return platform::RemoveFile(directory_, FileName(serial), error);
}

// A nullopt with an empty `error` means no entry; with text in `error` the entry could not be
// used.
std::optional<std::string> UpdateJournal::InterruptedTask(const std::string& serial,
                                                          std::string& error) const {
  error.clear();
  const std::string problem = platform::CheckPrivateDirectory(directory_);
  if (!problem.empty()) {
    // A directory that is not there holds no entry; one that is not ours is not trusted.
    if (problem.find("No such file or directory") == std::string::npos) error = problem;
    return std::nullopt;
  }
  const std::string path = directory_ + "/" + FileName(serial);
  const std::optional<std::string> text = platform::ReadSmallFile(path, kEntryLimit, error);
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  std::string camera, task;
  for (std::string line; std::getline(lines, line);) {
    // Matches only at the start of the line. "camera=A1" gives "A1"; lines with neither key are
    // skipped, and a repeated key takes its last value.
    if (line.rfind(kCameraKey, 0) == 0) camera = line.substr(std::string(kCameraKey).size());
    if (line.rfind(kTaskKey, 0) == 0) task = line.substr(std::string(kTaskKey).size());
  }
  // The serial inside must match too, not just the file name.
  if (camera != platform::FileNamePart(serial) || task.empty()) {
    error = path + " is not a journal entry of this camera";
    return std::nullopt;
  }
  // This is the file-name form that Begin stored, so callers compare it with FileNamePart of a
  // task id, not with the id itself.
  return task;
}

}  // namespace zentrova::fwupdate::app
