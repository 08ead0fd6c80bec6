#pragma once
// The note of the task that is writing to a camera, kept in the user's state directory so that
// the next run picks up a task whose run was killed in the middle, whatever the camera reports.
#include <optional>
#include <string>

namespace zentrova::fwupdate::app {

class UpdateJournal {
 public:
  // Entries live in `directory`, created (0700) at the first entry.
  explicit UpdateJournal(std::string directory);

  const std::string& Directory() const { return directory_; }
  // Before the task writes: names the camera and the task, replacing any earlier entry of the
  // camera. False, with the reason, when it cannot be written.
  bool Begin(const std::string& serial, const std::string& taskId, std::string& error);
  // The task has ended, however it ended.
  bool End(const std::string& serial, std::string& error);
  // The task whose run was cut short on this camera; nullopt when there is none, with the
  // reason in `error` when the entry is unreadable.
  std::optional<std::string> InterruptedTask(const std::string& serial, std::string& error) const;

  // The entry of a camera: one file per camera, so updaters of two cameras never meet; named by
  // a hash of the serial when the serial is too long for a file name.
  static std::string FileName(const std::string& serial);

 private:
  std::string directory_;
};

}  // namespace zentrova::fwupdate::app
